#include "FaceButton.h"

#include <QPainter>

#include "ClickAccessible.h"

namespace platform::gui {
namespace {
class FaceButtonAccessible : public ClickAccessible {
public:
    explicit FaceButtonAccessible(FaceButton* button) : ClickAccessible(button, QAccessible::RadioButton) {}
    QString text(QAccessible::Text t) const override
    {
        const QString name = QAccessibleWidget::text(t);
        return t == QAccessible::Name && name.isEmpty() ? Button()->text().remove('&') : name;
    }
    QAccessible::State state() const override
    {
        QAccessible::State st = QAccessibleWidget::state();
        st.checkable = true;
        st.checked = Button()->isChecked();
        return st;
    }

private:
    FaceButton* Button() const { return static_cast<FaceButton*>(widget()); }
};

QAccessibleInterface* FaceButtonFactory(const QString&, QObject* object)
{
    if (auto* button = qobject_cast<FaceButton*>(object))
        return new FaceButtonAccessible(button);
    return nullptr;
}
} // namespace

FaceButton::FaceButton(QWidget* parent) : QPushButton(parent)
{
    static const bool factory = (QAccessible::installFactory(FaceButtonFactory), true);
    (void)factory;
    setCheckable(true);
    setAutoExclusive(true);
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        QFont bold = font();
        bold.setBold(on);
        setFont(bold);
        if (QAccessible::isActive()) {
            QAccessible::State changed;
            changed.checked = true;
            QAccessibleStateChangeEvent event(this, changed);
            QAccessible::updateAccessibility(&event);
        }
    });
}

void FaceButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    if (!isChecked())
        return;
    // The chosen face's button underlined, as a tab.
    QPainter painter(this);
    painter.fillRect(QRect(4, height() - 5, width() - 8, 3), palette().color(QPalette::Highlight));
}

} // namespace platform::gui
