// TSpinEdit: a one-line integer field with up and down arrows. The text is
// what the user typed; the value is worked out from it on demand, and only
// the arrows (and the Up and Down keys) write a value back.
#pragma once

#include <QLineEdit>
#include <QStringView>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

class QInputMethodEvent;
class QKeyEvent;
class QResizeEvent;
class QToolButton;

namespace framerun::gui {

// The integer a field's text spells: leading spaces, then either an
// optional "+" or "-" and decimal digits, or, without a sign, hexadecimal
// digits after "$", "x", "X", "0x" or "0X"; nothing may follow the digits.
// Decimal text must lie in the signed 32-bit range; hexadecimal text may go
// up to FFFFFFFF and gives the 32-bit pattern ("$FFFFFFFF" is -1). Any other
// text, the empty text included, spells nothing.
std::optional<std::int32_t> SpinTextValue(QStringView text);

// The two small arrow buttons at the right end of a TSpinEdit.
class TSpinButton : public QWidget {
    Q_OBJECT

  public:
    explicit TSpinButton(QWidget* parent);

    QToolButton* UpButton() const { return up_; }
    QToolButton* DownButton() const { return down_; }

  signals:
    void UpClick();
    void DownClick();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    QToolButton* up_;    // owned through the Qt parent
    QToolButton* down_;  // owned through the Qt parent
};

class TSpinEdit : public QLineEdit {
    Q_OBJECT

  public:
    // Sounds when a key is refused; QApplication::beep unless replaced.
    using BeepFunction = std::function<void()>;

    explicit TSpinEdit(QWidget* parent = nullptr);

    // Bounds of the value. Equal bounds (the default, 0 and 0) leave the
    // value unlimited; otherwise the value is kept within them.
    std::int32_t MinValue() const { return minValue_; }
    std::int32_t MaxValue() const { return maxValue_; }
    void SetMinValue(std::int32_t value) { minValue_ = value; }
    void SetMaxValue(std::int32_t value) { maxValue_ = value; }

    // The value of the text (SpinTextValue), MinValue when the text spells
    // none, kept within the bounds.
    std::int32_t Value() const;
    // Writes the value, kept within the bounds, as decimal text.
    void SetValue(std::int32_t value);

    // Add 1 to the value or take 1 from it and write it back; the value
    // stops at the 32-bit limits.
    void UpClick();
    void DownClick();

    void SetBeep(BeepFunction beep);
    TSpinButton* Button() const { return button_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // Whether the field takes this text when it is typed.
    bool IsValidTyping(const QString& text) const;
    std::int32_t CheckValue(std::int64_t value) const;
    void StepBy(int delta);

    std::int32_t minValue_ = 0;
    std::int32_t maxValue_ = 0;
    BeepFunction beep_;
    TSpinButton* button_;  // owned through the Qt parent
};

}  // namespace framerun::gui
