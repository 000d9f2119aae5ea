/*
 * Parses, steps and filters the text of an integer field. The text is the only store of the value:
 * Value reads it through SpinTextValue and CheckValue, and StepBy writes the stepped result back
 * as decimal. Arrow buttons and the Up and Down keys meet in UpClick and DownClick. Typed keys and
 * input-method commits pass IsValidTyping, which looks at characters and not at the shape of the
 * number, so "+-" can stand in the field and reads as the minimum.
 */
#include "app/spin_edit.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>
#include <limits>

namespace framerun::gui {

namespace {

// Used both for the text margin and for placing the buttons, so the text ends where they begin.
constexpr int kButtonWidth = 15;

int HexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'a' && u <= u'f') {
        return u - u'a' + 10;
    }
    if (u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    return -1;
}

// ASCII digits only: QChar::isDigit also accepts other scripts, for which subtracting u'0' would
// give wrong numbers.
bool IsDecimalDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

}  // namespace

std::optional<std::int32_t> SpinTextValue(QStringView text) {
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i] == u' ') {
        ++i;
    }
    if (i == n) {
        return std::nullopt;
    }

    // Index of the first hexadecimal digit, or -1 for decimal text. A sign before the prefix leads
    // to the decimal branch, so "-$10" spells nothing.
    qsizetype hexStart = -1;
    if (text[i] == u'$' || text[i] == u'x' || text[i] == u'X') {
        hexStart = i + 1;
    } else if (text[i] == u'0' && i + 1 < n && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hexStart = i + 2;
    }
    if (hexStart >= 0) {
        if (hexStart == n) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        for (qsizetype j = hexStart; j < n; ++j) {
            const int digit = HexDigit(text[j]);
            if (digit < 0) {
                return std::nullopt;
            }
            value = value * 16 + static_cast<std::uint64_t>(digit);
            // Checked after each digit, so value is at most FFFFFFFF before the next
            // multiplication and cannot overflow 64 bits, however long the text.
            if (value > std::numeric_limits<std::uint32_t>::max()) {
                return std::nullopt;
            }
        }
        // The 32-bit pattern: FFFFFFFF is -1.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    }

    bool negative = false;
    if (text[i] == u'+' || text[i] == u'-') {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == n) {
        return std::nullopt;
    }
    // One more is allowed below zero: "-2147483648" is taken, "2147483648" is not. The minimum is
    // widened before the negation because its positive counterpart does not fit in 32 bits.
    const std::int64_t limit = negative ? -std::int64_t{std::numeric_limits<std::int32_t>::min()}
                                        : std::int64_t{std::numeric_limits<std::int32_t>::max()};
    std::int64_t magnitude = 0;
    for (; i < n; ++i) {
        if (!IsDecimalDigit(text[i])) {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + (text[i].unicode() - u'0');
        if (magnitude > limit) {
            return std::nullopt;
        }
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

TSpinButton::TSpinButton(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    for (QToolButton* button : {up_, down_}) {
        button->setFocusPolicy(Qt::NoFocus);
        // A held button keeps emitting clicked, and each repeat makes one more step.
        button->setAutoRepeat(true);
        button->setIconSize(QSize(7, 4));
    }
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    connect(up_, &QToolButton::clicked, this, &TSpinButton::UpClick);
    connect(down_, &QToolButton::clicked, this, &TSpinButton::DownClick);
}

void TSpinButton::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // An odd height gives the upper button the extra pixel: 21 splits into 11 and 10, with no gap.
    const int upHeight = (height() + 1) / 2;
    up_->setGeometry(0, 0, width(), upHeight);
    down_->setGeometry(0, upHeight, width(), height() - upHeight);
}

TSpinEdit::TSpinEdit(QWidget* parent)
    : QLineEdit(parent), beep_(&QApplication::beep), button_(new TSpinButton(this)) {
    setTextMargins(0, 0, kButtonWidth, 0);
    // The buttons refuse the focus, so the field takes it itself before it steps.
    connect(button_, &TSpinButton::UpClick, this, [this] {
        setFocus(Qt::MouseFocusReason);
        UpClick();
    });
    connect(button_, &TSpinButton::DownClick, this, [this] {
        setFocus(Qt::MouseFocusReason);
        DownClick();
    });
}

std::int32_t TSpinEdit::Value() const {
    return CheckValue(SpinTextValue(text()).value_or(minValue_));
}

void TSpinEdit::SetValue(std::int32_t value) {
    setText(QString::number(CheckValue(value)));
}

void TSpinEdit::UpClick() {
    StepBy(1);
}

void TSpinEdit::DownClick() {
    StepBy(-1);
}

void TSpinEdit::SetBeep(BeepFunction beep) {
    beep_ = std::move(beep);
}

// Takes 64 bits so that a step past the limit arrives unwrapped: 2147483647 + 1 comes in as
// 2147483648 and goes back to 2147483647, even when equal bounds switch off the first clamp.
std::int32_t TSpinEdit::CheckValue(std::int64_t value) const {
    if (minValue_ != maxValue_) {
        if (value < minValue_) {
            value = minValue_;
        } else if (value > maxValue_) {
            value = maxValue_;
        }
    }
    if (value < std::numeric_limits<std::int32_t>::min()) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (value > std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(value);
}

void TSpinEdit::StepBy(int delta) {
    // Steps from the clamped value, not the raw text: with bounds 10 and 20, "50" counts as 20, so
    // a step down gives 19. Hexadecimal text turns decimal: unbounded, "$1F" steps up to "32".
    setText(QString::number(CheckValue(std::int64_t{Value()} + delta)));
}

// Empty text passes, which lets through keys that type nothing, such as the cursor keys. Control
// characters pass so that Backspace still reaches the line edit.
bool TSpinEdit::IsValidTyping(const QString& text) const {
    if (text == locale().decimalPoint()) {
        return true;
    }
    for (const QChar c : text) {
        if (c == u'\r') {
            return false;  // Enter is refused like any other key
        }
        const bool taken =
            IsDecimalDigit(c) || c == u'+' || c == u'-' || c.category() == QChar::Other_Control;
        if (!taken) {
            return false;
        }
    }
    return true;
}

void TSpinEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Up:
            UpClick();
            event->accept();
            return;
        case Qt::Key_Down:
            DownClick();
            event->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            beep_();
            event->accept();
            return;
        default:
            break;
    }
    // Ctrl and Ctrl+Shift combinations are shortcuts (copy, paste, undo);
    // they type nothing and pass on to the line edit.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // Compares the whole modifier set, so Ctrl+Alt is no shortcut and the text it types is still
    // checked. Text pasted with Ctrl+V does not go through IsValidTyping.
    const bool shortcut =
        mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier);
    if (!shortcut && !IsValidTyping(event->text())) {
        beep_();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TSpinEdit::inputMethodEvent(QInputMethodEvent* event) {
    // Text composed through an input method is typed text too.
    if (!event->commitString().isEmpty() && !IsValidTyping(event->commitString())) {
        beep_();
        // The commit is refused as a whole: "12a" adds nothing, not "12". Passing on the preedit
        // text and attributes keeps the line edit's composition state current.
        QInputMethodEvent withoutCommit(event->preeditString(), event->attributes());
        QLineEdit::inputMethodEvent(&withoutCommit);
        event->accept();
        return;
    }
    QLineEdit::inputMethodEvent(event);
}

void TSpinEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect inside = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    // QRect::right() is the last column inside, hence the + 1: with left 2 and width 100 it is
    // 101, and the buttons cover columns 87 to 101.
    button_->setGeometry(inside.right() + 1 - kButtonWidth, inside.top(), kButtonWidth,
                         inside.height());
}

}  // namespace framerun::gui
