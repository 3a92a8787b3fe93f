#pragma once
// A button of our own as assistive tools see it: Press and Toggle do what a
// click does, unless the button is turned off (as behind a modal window).

#include <QAbstractButton>
#include <QAccessibleWidget>

namespace platform::gui {

class ClickAccessible : public QAccessibleWidget {
public:
    ClickAccessible(QAbstractButton* button, QAccessible::Role role) : QAccessibleWidget(button, role) {}
    QStringList actionNames() const override { return {pressAction(), toggleAction(), setFocusAction()}; }
    void doAction(const QString& action) override
    {
        if (action != pressAction() && action != toggleAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        if (widget()->isEnabled())
            static_cast<QAbstractButton*>(widget())->animateClick();
    }
};

} // namespace platform::gui
