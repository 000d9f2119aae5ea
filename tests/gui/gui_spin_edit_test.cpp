// TSpinEdit: the value its text spells, the keys it takes, its arrows.
#include <QClipboard>
#include <QLocale>
#include <QTest>
#include <QToolButton>
#include <limits>

#include "app/spin_edit.h"
#include "gui_test_support.h"

using framerun::gui::SpinTextValue;
using framerun::gui::TSpinEdit;
using framerun::gui::test::TypeKey;
using framerun::gui::test::TypeText;

namespace {

// Checks how TSpinEdit turns its text into an integer, how bounds limit it, which typed keys it
// accepts and how it steps. The value rule is tested first on SpinTextValue alone and then through
// a field, where text that spells no number gives the minimum, 0 by default. Stepping starts from
// that value and writes the result back as decimal text. A counter takes the place of the beep, so
// a refused key shows up as a number that can be compared.
constexpr int kMin = std::numeric_limits<std::int32_t>::min();
constexpr int kMax = std::numeric_limits<std::int32_t>::max();

// Two ways to step, by key and by mouse, in two directions each. Both ways must give the same
// result.
enum class StepAction { UpKey, DownKey, UpArrow, DownArrow };

}  // namespace

// Lets the enum be stored in a test data column. The macro specialises a Qt template, so it has to
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(StepAction)

class SpinEditTest : public QObject {
    Q_OBJECT

  private slots:
    void valueRule_data();
    void valueRule();
    void bounds_data();
    void bounds();
    void typing_data();
    void typing();
    void steps_data();
    void steps();
};

void SpinEditTest::valueRule_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("spellsNumber");
    QTest::addColumn<int>("value");

    // Rows that spell no number still carry the value 0, because valueRule() also compares it with
    // what a field with default bounds returns.
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("only spaces") << "   " << false << 0;
    QTest::newRow("zero") << "0" << true << 0;
    QTest::newRow("default first") << "10000" << true << 10000;
    QTest::newRow("leading zeros") << "007" << true << 7;
    QTest::newRow("leading spaces") << "  42" << true << 42;
    QTest::newRow("plus") << "+5" << true << 5;
    QTest::newRow("minus") << "-3" << true << -3;
    QTest::newRow("minus zero") << "-0" << true << 0;
    QTest::newRow("spaces then minus") << " -12" << true << -12;
    QTest::newRow("largest") << "2147483647" << true << kMax;
    QTest::newRow("smallest") << "-2147483648" << true << kMin;
    // Decimal text must fit a signed 32-bit integer. Text outside the range is rejected as a
    // whole, not cut down to the nearest limit.
    QTest::newRow("one above largest") << "2147483648" << false << 0;
    QTest::newRow("plus one above largest") << "+2147483648" << false << 0;
    QTest::newRow("one below smallest") << "-2147483649" << false << 0;
    QTest::newRow("far too large") << "99999999999999999999" << false << 0;
    // "$", "x" and "0x" introduce hexadecimal, with prefix and digits in either case: 1f is 1 * 16
    // + 15 = 31.
    QTest::newRow("dollar 10") << "$10" << true << 16;
    QTest::newRow("x10") << "x10" << true << 16;
    QTest::newRow("X1f") << "X1f" << true << 31;
    QTest::newRow("0x1F") << "0x1F" << true << 31;
    QTest::newRow("0X1f") << "0X1f" << true << 31;
    QTest::newRow("spaces then hex") << "  $a" << true << 10;
    // Hexadecimal digits give the 32-bit pattern, not a magnitude. All bits set read as -1, and
    // $80000000, the sign bit alone, as the smallest integer.
    QTest::newRow("eight F") << "$FFFFFFFF" << true << -1;
    QTest::newRow("hex sign bit") << "$80000000" << true << kMin;
    QTest::newRow("hex largest") << "0x7fffffff" << true << kMax;
    // The limit is on the value and not on the number of digits: nine digits with leading zeros
    // still make 16, while $100000000 needs a 33rd bit.
    QTest::newRow("hex leading zeros") << "$000000010" << true << 16;
    QTest::newRow("hex above 32 bits") << "$100000000" << false << 0;
    QTest::newRow("trailing space") << "12 " << false << 0;
    QTest::newRow("inner space") << "1 2" << false << 0;
    QTest::newRow("space after sign") << "- 12" << false << 0;
    QTest::newRow("space after dollar") << "$ 10" << false << 0;
    // Only spaces are skipped at the front, not other white space.
    QTest::newRow("leading tab") << "\t5" << false << 0;
    QTest::newRow("sign alone") << "+" << false << 0;
    QTest::newRow("minus alone") << "-" << false << 0;
    QTest::newRow("dollar alone") << "$" << false << 0;
    QTest::newRow("x alone") << "x" << false << 0;
    QTest::newRow("0x alone") << "0x" << false << 0;
    // A sign and a hexadecimal prefix exclude each other, in either order. A negative number in
    // hexadecimal has to be written as its bit pattern.
    QTest::newRow("sign before hex") << "+$10" << false << 0;
    QTest::newRow("minus before 0x") << "-0x10" << false << 0;
    QTest::newRow("sign after dollar") << "$-1" << false << 0;
    // Exactly one zero may stand before the x.
    QTest::newRow("two leading zeros before x") << "00x10" << false << 0;
    QTest::newRow("not a hex digit") << "$1G" << false << 0;
    QTest::newRow("hex digit in decimal") << "1a" << false << 0;
    QTest::newRow("decimal point") << "1.5" << false << 0;
    QTest::newRow("exponent") << "1e3" << false << 0;
    // Unicode counts these characters as digits, but the rule takes ASCII digits only. A parser
    // built on QChar::isDigit() would fail here.
    QTest::newRow("fullwidth digit") << QString(QChar(0xFF11)) << false << 0;
    QTest::newRow("arabic-indic digit") << QString(QChar(0x0663)) << false << 0;
}

void SpinEditTest::valueRule() {
    QFETCH(QString, text);
    QFETCH(bool, spellsNumber);
    QFETCH(int, value);

    const std::optional<std::int32_t> spelled = SpinTextValue(text);
    QCOMPARE(spelled.has_value(), spellsNumber);
    // The optional may be dereferenced only when it holds a value. For the other rows the check
    // ends with has_value().
    if (spelled) {
        QCOMPARE(*spelled, value);
    }

    // In a field with the default bounds, text that spells no number is 0.
    TSpinEdit field;
    field.setText(text);
    QCOMPARE(field.Value(), value);
    // Reading the value must leave the text as it was typed.
    QCOMPARE(field.text(), text);
}

void SpinEditTest::bounds_data() {
    QTest::addColumn<int>("minValue");
    QTest::addColumn<int>("maxValue");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("afterUp");

    // Bounds that are equal, as 0 and 0 are by default, mean no limit, so -7 is kept and one step
    // up gives -6.
    QTest::newRow("default bounds") << 0 << 0 << "-7" << -7 << "-6";
    QTest::newRow("equal bounds do not limit") << 10 << 10 << "99" << 99 << "100";
    // 20 is read as 10. One step up would be 11, which is limited to 10 again, so the text becomes
    // "10".
    QTest::newRow("above the maximum") << 1 << 10 << "20" << 10 << "10";
    QTest::newRow("below the minimum") << 1 << 10 << "-5" << 1 << "2";
    QTest::newRow("no number is the minimum") << 1 << 10 << "abc" << 1 << "2";
    // 0 lies inside -5 to 5, yet empty text gives -5. Text without a number stands for the minimum
    // itself, not for a 0 that is then limited.
    QTest::newRow("empty is the minimum") << -5 << 5 << "" << -5 << "-4";
    QTest::newRow("inside") << -5 << 5 << "$3" << 3 << "4";
}

void SpinEditTest::bounds() {
    QFETCH(int, minValue);
    QFETCH(int, maxValue);
    QFETCH(QString, text);
    QFETCH(int, value);
    QFETCH(QString, afterUp);

    TSpinEdit field;
    field.SetMinValue(minValue);
    field.SetMaxValue(maxValue);
    // The text may lie outside the bounds. They apply when the value is read and when the field
    // steps.
    field.setText(text);
    QCOMPARE(field.Value(), value);
    field.UpClick();
    QCOMPARE(field.text(), afterUp);
}

void SpinEditTest::typing_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");  // pressed after the typed text; 0 for none
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("clipboard");  // put there first unless empty
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("beeps");

    const int none = Qt::NoModifier;
    QTest::newRow("digits") << "C"
                            << ""
                            << "0123456789" << 0 << none << ""
                            << "0123456789" << 0;
    QTest::newRow("signs") << "C"
                           << ""
                           << "+-" << 0 << none << ""
                           << "+-" << 0;
    // Each refused key beeps once and leaves the text alone, so three letters give three beeps.
    QTest::newRow("letters") << "C"
                             << ""
                             << "abc" << 0 << none << ""
                             << "" << 3;
    QTest::newRow("letter between digits") << "C"
                                           << ""
                                           << "1a2" << 0 << none << ""
                                           << "12" << 1;
    QTest::newRow("space") << "C"
                           << ""
                           << " " << 0 << none << ""
                           << "" << 1;
    // The key filter is stricter than the value rule: a hexadecimal prefix is understood in the
    // text but cannot be typed.
    QTest::newRow("hex prefixes") << "C"
                                  << ""
                                  << "$xX" << 0 << none << ""
                                  << "" << 3;
    QTest::newRow("cyrillic") << "C"
                              << ""
                              << "ф" << 0 << none << ""
                              << "" << 1;
    // The decimal separator of the locale is let through, although "1.5" spells no number and
    // counts as 0.
    QTest::newRow("point in C") << "C"
                                << ""
                                << "1.5" << 0 << none << ""
                                << "1.5" << 0;
    QTest::newRow("comma in C") << "C"
                                << ""
                                << "1,5" << 0 << none << ""
                                << "15" << 1;
    QTest::newRow("comma in German") << "de_DE"
                                     << ""
                                     << "1,5" << 0 << none << ""
                                     << "1,5" << 0;
    // In German the separator is the comma, so the point is refused with one beep and "15"
    // remains.
    QTest::newRow("point in German") << "de_DE"
                                     << ""
                                     << "1.5" << 0 << none << ""
                                     << "15" << 1;
    // Return and keypad Enter leave the text unchanged but beep like a refused character. Escape
    // below passes without a sound.
    QTest::newRow("return") << "C"
                            << "12"
                            << "" << int{Qt::Key_Return} << none << ""
                            << "12" << 1;
    QTest::newRow("keypad enter") << "C"
                                  << "12"
                                  << "" << int{Qt::Key_Enter} << int{Qt::KeypadModifier} << ""
                                  << "12" << 1;
    QTest::newRow("backspace") << "C"
                               << "12"
                               << "" << int{Qt::Key_Backspace} << none << ""
                               << "1" << 0;
    QTest::newRow("escape") << "C"
                            << "12"
                            << "" << int{Qt::Key_Escape} << none << ""
                            << "12" << 0;
    // Pasted text does not go through the key filter: the letter, the spaces and the dollar sign
    // all arrive, without a beep.
    QTest::newRow("paste is not filtered")
        << "C"
        << ""
        << "" << int{Qt::Key_V} << int{Qt::ControlModifier} << " $10 x"
        << " $10 x" << 0;
}

void SpinEditTest::typing() {
    QFETCH(QString, locale);
    QFETCH(QString, initial);
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, clipboard);
    QFETCH(QString, expected);
    QFETCH(int, beeps);

    TSpinEdit field;
    // The locale decides which separator is accepted, so it is set before anything is typed.
    field.setLocale(QLocale(locale));
    int beeped = 0;
    field.SetBeep([&beeped] { ++beeped; });
    field.setText(initial);
    if (!clipboard.isEmpty()) {
        QApplication::clipboard()->setText(clipboard);
    }

    TypeText(&field, typed);
    // The field is never shown in this test. Qt Test sends the key events straight to it, so no
    // window has to be active.
    if (key != 0) {
        QTest::keyClick(&field, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    }
    QCOMPARE(field.text(), expected);
    QCOMPARE(beeped, beeps);
}

void SpinEditTest::steps_data() {
    QTest::addColumn<StepAction>("action");
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("expected");

    struct Case {
        const char* name;
        const char* initial;
        const char* afterUp;
        const char* afterDown;
    };
    // Steps stop at the ends of the 32-bit range instead of wrapping round. Results are written in
    // decimal: "$10" is 16 and becomes "17" or "15", and "$FFFFFFFF" is -1 and becomes "0" or
    // "-2". Empty text and "12 " step from 0.
    const Case cases[] = {
        {"five", "5", "6", "4"},
        {"empty", "", "1", "-1"},
        {"hex", "$10", "17", "15"},
        {"no number", "12 ", "1", "-1"},
        {"largest", "2147483647", "2147483647", "2147483646"},
        {"smallest", "-2147483648", "-2147483647", "-2147483648"},
        {"eight F", "$FFFFFFFF", "0", "-2"},
        {"hex largest", "0x7FFFFFFF", "2147483647", "2147483646"},
    };
    const struct {
        const char* name;
        StepAction action;
        bool up;
    } actions[] = {
        {"Up key", StepAction::UpKey, true},
        {"Down key", StepAction::DownKey, false},
        {"up arrow", StepAction::UpArrow, true},
        {"down arrow", StepAction::DownArrow, false},
    };
    // Four actions with eight cases each make 32 rows, named for example "Up key, hex" so that a
    // failure tells both parts.
    for (const auto& a : actions) {
        for (const Case& c : cases) {
            QTest::addRow("%s, %s", a.name, c.name)
                << a.action << QString(c.initial) << QString(a.up ? c.afterUp : c.afterDown);
        }
    }
}

void SpinEditTest::steps() {
    QFETCH(StepAction, action);
    QFETCH(QString, initial);
    QFETCH(QString, expected);

    TSpinEdit field;
    int beeped = 0;
    field.SetBeep([&beeped] { ++beeped; });
    field.resize(121, 22);
    field.show();
    // The arrows are child widgets hit by mouse clicks, so the field is given a size and shown
    // first, unlike in typing().
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    field.setText(initial);

    switch (action) {
        case StepAction::UpKey:
            QTest::keyClick(&field, Qt::Key_Up);
            break;
        case StepAction::DownKey:
            QTest::keyClick(&field, Qt::Key_Down);
            break;
        case StepAction::UpArrow:
            QTest::mouseClick(field.Button()->UpButton(), Qt::LeftButton);
            break;
        case StepAction::DownArrow:
            QTest::mouseClick(field.Button()->DownButton(), Qt::LeftButton);
            break;
    }
    QCOMPARE(field.text(), expected);
    // Stepping does not beep, not even where the value is already at its limit and the text stays
    // the same.
    QCOMPARE(beeped, 0);
}

// Gives these tests a main() of their own, so they are built as a separate program from the form
// tests.
QTEST_MAIN(SpinEditTest)
#include "gui_spin_edit_test.moc"
