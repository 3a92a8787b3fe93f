#include "Dialog.h"

#include <utility>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <set>
#include <vector>

namespace platform::gui {
namespace {
Dialog::ModalHook g_modalHook;

// Whether window is owner or a window that owner owns (however deep).
bool OwnedBy(const QWidget* window, const QWidget* owner)
{
    for (const QWidget* w = window; w != nullptr; w = w->parentWidget() ? w->parentWidget()->window() : nullptr)
        if (w == owner)
            return true;
    return false;
}
} // namespace

bool BlockedByModal(const QWidget* widget)
{
    const QWidget* modal = QApplication::activeModalWidget();
    if (widget == nullptr || modal == nullptr)
        return false;
    const QWidget* window = widget->window();
    if (OwnedBy(window, modal))
        return false; // the modal window itself, or a window it owns
    if (modal->windowModality() == Qt::WindowModal)
        return OwnedBy(modal, window); // it blocks only the windows that own it
    return true;
}

namespace {
// What a window held when a modal window came in front of it: the controls
// the block turned off, the views whose selection it turned off (with their
// modes), and the control that had the focus. It lives on the window as a
// child, and is gone when the block ends or the window goes.
class ModalBlock : public QObject {
public:
    static constexpr const char* kName = "tolvaneModalBlock";
    explicit ModalBlock(QWidget* window) : QObject(window)
    {
        setObjectName(kName);
        ++s_live;
    }
    ~ModalBlock() override { --s_live; }
    ModalBlock(const ModalBlock&) = delete;
    ModalBlock& operator=(const ModalBlock&) = delete;
    static ModalBlock* Of(const QWidget* window)
    {
        if (s_live == 0)
            return nullptr;
        return dynamic_cast<ModalBlock*>(window->findChild<QObject*>(kName, Qt::FindDirectChildrenOnly));
    }
    // Turns control off for the block alone: Qt marks a control that the
    // program turns off as its own, and the block clears that mark, so that
    // a control the program turns off meanwhile is still off when it ends.
    void TurnOff(QWidget* control)
    {
        controls.emplace_back(control);
        control->setEnabled(false);
        control->setAttribute(Qt::WA_ForceDisabled, false);
    }
    std::vector<QPointer<QWidget>> controls;
    std::set<QWidget*> holders; // the parents of windows of their own inside, left on
    std::vector<std::pair<QPointer<QAbstractItemView>, QAbstractItemView::SelectionMode>> views;
    QPointer<QWidget> focus;

private:
    static inline int s_live = 0;
};

// The one modal rule for every window and every action. The mouse and the
// keys never reach a window behind a modal window; an assistive tool's
// actions (Press, Toggle, ShowMenu, an item's selection) reach it directly,
// so a window that BlockedByModal says is blocked has its controls turned
// off for as long as it is, as the original platform turns off the owner of
// a modal run: every control refuses what a tool asks then, and tells it it
// is not available now. Its views take no selection, and the control that
// had the focus has it again when the block ends.
class ModalRule : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::WindowBlocked:
        case QEvent::WindowUnblocked:
        case QEvent::Hide:
            if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
                Apply();
            break;
        case QEvent::Show:
            // A list's popup or a menu that a tool opened on a blocked window
            // (a combo box's does not ask whether it is turned off) closes
            // again at once: nothing is chosen from it.
            if (auto* popup = qobject_cast<QWidget*>(watched);
                popup != nullptr && popup->windowType() == Qt::Popup && BlockedByModal(popup->parentWidget()))
                QMetaObject::invokeMethod(popup, &QWidget::close, Qt::QueuedConnection);
            [[fallthrough]];
        case QEvent::EnabledChange:
            // A control that the program turns on, or that comes, while its
            // window is blocked is off until the block ends, as the others.
            if (auto* control = qobject_cast<QWidget*>(watched);
                control != nullptr && !m_applying && !control->isWindow() && control->isEnabled())
                if (ModalBlock* held = ModalBlock::Of(control->window());
                    held != nullptr && held->holders.count(control) == 0)
                    held->TurnOff(control);
            break;
        default: break;
        }
        return false;
    }

private:
    void Apply()
    {
        if (m_applying)
            return;
        m_applying = true;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (IsOwnWindow(window))
                Block(window, window->isVisible() && BlockedByModal(window));
        m_applying = false;
    }

    // A window of its own, not a menu or a tip that belongs to its owner's.
    static bool IsOwnWindow(const QWidget* window)
    {
        const Qt::WindowType type = window->windowType();
        return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet || type == Qt::Tool;
    }

    static void Block(QWidget* window, bool blocked)
    {
        ModalBlock* held = ModalBlock::Of(window);
        if (blocked == (held != nullptr))
            return;
        if (blocked) {
            held = new ModalBlock(window);
            held->focus = window->focusWidget();
            // Taken first, so that the focus does not move from control to
            // control as they are turned off.
            if (held->focus)
                held->focus->clearFocus();
            for (QAbstractItemView* view : window->findChildren<QAbstractItemView*>())
                if (view->window() == window && view->selectionMode() != QAbstractItemView::NoSelection) {
                    held->views.emplace_back(view, view->selectionMode());
                    view->setSelectionMode(QAbstractItemView::NoSelection);
                }
            // A window of its own inside (a dialog owned by a page) would be
            // turned off with its parent: only the controls around it are.
            for (QWidget* other : QApplication::topLevelWidgets())
                for (QWidget* p = IsOwnWindow(other) ? other->parentWidget() : nullptr;
                     p != nullptr && p != window && !p->isWindow(); p = p->parentWidget())
                    held->holders.insert(p);
            TurnOff(window, *held);
            return;
        }
        // Each comes back as the program last set it.
        for (const QPointer<QWidget>& control : held->controls)
            if (control && !control->testAttribute(Qt::WA_ForceDisabled))
                control->setEnabled(true);
        for (const auto& [view, mode] : held->views)
            if (view && view->selectionMode() == QAbstractItemView::NoSelection)
                view->setSelectionMode(mode);
        if (held->focus && window->focusWidget() == nullptr)
            GiveFocusBack(window, held->focus);
        delete held;
    }

    // The focus back to the control that had it; one that the program turned
    // off or hid meanwhile passes it on to the next in the tab order, as a
    // focused control does when it is turned off.
    static void GiveFocusBack(QWidget* window, QWidget* had)
    {
        auto takes = [window](QWidget* w, Qt::FocusPolicy policy) {
            return w->window() == window && w->isEnabled() && w->isVisibleTo(window) &&
                   (w->focusPolicy() & policy) != 0;
        };
        QWidget* to = takes(had, Qt::StrongFocus) ? had : nullptr;
        for (QWidget* w = had->nextInFocusChain(); to == nullptr && w != had; w = w->nextInFocusChain())
            if (takes(w, Qt::TabFocus))
                to = w;
        if (to != nullptr)
            to->setFocus(Qt::OtherFocusReason);
    }

    static void TurnOff(QWidget* widget, ModalBlock& held)
    {
        QObjectList children = widget->children(); // turning off may add to them
        children.detach();
        for (QObject* child : children) {
            auto* control = qobject_cast<QWidget*>(child);
            if (control == nullptr || control->isWindow() || control->testAttribute(Qt::WA_Disabled))
                continue;
            if (held.holders.count(control) != 0)
                TurnOff(control, held);
            else
                held.TurnOff(control);
        }
    }

    bool m_applying = false;
};

void InstallModalRule()
{
    QCoreApplication::instance()->installEventFilter(new ModalRule(QCoreApplication::instance()));
}
} // namespace
Q_COREAPP_STARTUP_FUNCTION(InstallModalRule)

Dialog::Dialog(QWidget* parent) : QDialog(parent) { SetWindowExists(false); }

Dialog::~Dialog() { Detach(); }

Dialog::ModalHook Dialog::SetModalHook(ModalHook hook) { return std::exchange(g_modalHook, std::move(hook)); }

void Dialog::EndDialog(int code)
{
    m_code = code;
    m_ended = true;
    if (m_inExec)
        QDialog::done(code);
}

void Dialog::StepAside()
{
    hide();
    destroy(); // a window that exists is in the tree even when hidden
}

void Dialog::StepBack()
{
    m_resume = m_inExec;
    show();
}

int Dialog::DoModal()
{
    // What had the keys before the run has them again after it: the window
    // that owns the dialog (its parent's, else the one active when it
    // opened) is made active, as a window manager may leave none active, and
    // the control that opened the dialog takes the focus back.
    const QPointer<QWidget> opener = QApplication::focusWidget();
    const QPointer<QWidget> ownerWindow =
        parentWidget() != nullptr ? parentWidget()->window() : QApplication::activeWindow();
    m_ended = false;
    m_code = 0;
    m_inModal = true;
    SetWindowExists(true);
    OnInitDialog();
    if (!m_ended) {
        if (g_modalHook) {
            QTimer::singleShot(0, this, [this] {
                // A copy runs: the hook may put another one in its place.
                if (const ModalHook hook = g_modalHook; m_inModal && !m_ended && hook)
                    hook(*this);
            });
        }
        setModal(true);
        TakeEnterOnButtons();
        PlaceOverOwner();
        m_inExec = true;
        // Hiding a dialog ends its loop; one that stepped aside and came back
        // runs on.
        do {
            m_resume = false;
            QDialog::exec();
        } while (m_resume && !m_ended);
        m_inExec = false;
    }
    m_inModal = false;
    SetWindowExists(false);
    // The keys go back only when they were with this dialog (or nowhere).
    const bool hadKeys = QApplication::activeWindow() == nullptr || QApplication::activeWindow() == this;
    hide();
    // An ended dialog gives its window back, so that it leaves the
    // application's accessibility tree; the next run makes a new one.
    destroy();
    if (hadKeys && ownerWindow && ownerWindow != this && ownerWindow->isVisible() && !ownerWindow->isMinimized()) {
        ownerWindow->activateWindow();
        if (opener && opener->window() == ownerWindow && opener->isVisible() && opener->isEnabled())
            opener->setFocus(Qt::OtherFocusReason);
    }
    return m_code;
}

void Dialog::TakeEnterOnButtons()
{
    // The default stays the one the dialog names, else the first button in
    // the tab order, as Qt gives it when the dialog shows.
    for (QPushButton* button : findChildren<QPushButton*>())
        if (button->window() == this)
            button->setAutoDefault(true);
}

void Dialog::OnChecked(QAbstractButton* button, std::function<void()> handler)
{
    connect(button, &QAbstractButton::toggled, this, [handler = std::move(handler)](bool on) {
        if (on)
            handler();
    });
}

int Dialog::TitleBarWidth(const QString& title)
{
    // The window's icon and its three buttons, and the bar's margins.
    constexpr int kIconAndButtons = 150;
    QFont bold = QApplication::font();
    bold.setBold(true);
    return QFontMetrics(bold).horizontalAdvance(title) + kIconAndButtons;
}

void Dialog::PlaceOverOwner()
{
    // A dialog that was moved by someone else keeps its place.
    if (testAttribute(Qt::WA_Moved) && (!m_placed || pos() != m_placedAt))
        return;
    ensurePolished();
    if (!testAttribute(Qt::WA_Resized))
        adjustSize();
    // Over the nearest visible window it belongs to, else over the active
    // window, else in the middle of the screen.
    QWidget* over = nullptr;
    for (QWidget* w = parentWidget(); w != nullptr && over == nullptr; w = w->window()->parentWidget())
        if (w->window()->isVisible() && !w->window()->isMinimized())
            over = w->window();
    if (over == nullptr) {
        QWidget* active = QApplication::activeWindow();
        if (active != nullptr && active != this && active->isVisible() && !active->isMinimized())
            over = active;
    }
    QScreen* screen = over != nullptr ? over->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect available = screen->availableGeometry();
    const QRect area = over != nullptr ? over->frameGeometry() : available;
    QRect frame(QPoint(0, 0), frameGeometry().size().expandedTo(size()));
    frame.moveCenter(area.center());
    // Whole on the screen where it can be.
    frame.moveLeft(std::max(available.left(), std::min(frame.left(), available.right() + 1 - frame.width())));
    frame.moveTop(std::max(available.top(), std::min(frame.top(), available.bottom() + 1 - frame.height())));
    move(frame.topLeft());
    m_placedAt = pos();
    m_placed = true;
}

void Dialog::keyPressEvent(QKeyEvent* event)
{
    if (m_ignoreEscAndEnter) {
        switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter: event->accept(); return;
        default: break;
        }
    }
    QDialog::keyPressEvent(event);
}

} // namespace platform::gui
