#pragma once
// One of a set of push buttons that choose which face of a window shows (the
// User and Group buttons of the account dialogs): the chosen one looks
// pressed in, bold and underlined, and assistive tools find each as an
// option button, the chosen one checked; a press chooses it, as a click does.
#include <QPushButton>

namespace platform::gui {

class FaceButton : public QPushButton {
    Q_OBJECT
public:
    explicit FaceButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace platform::gui
