/*
 * A number edit with two optional helpers: up/down stepping and a drop-down calculator. The
 * calculator popup passes buttons and keys to a small engine, which holds the arithmetic state,
 * and shows the engine's display after each one. Confirming hands the result back to the edit,
 * which puts it in as changed text, the same way a step does. The edit's value lives in the bound
 * field when there is one, otherwise in an optional number of its own, where no number means
 * empty.
 */
#include "platform/controls/TDBNumberEditX.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/core/Exceptions.h"
#include "platform/db/DisplayFormat.h"
#include "platform/db/TField.h"

namespace {
constexpr int MaxEntryDigits = 15;  // what a double holds exactly
}

// ---------------------------------------------------------------- engine

void TCalculatorEngineX::Start(double value) {
    // The start value counts as a fresh entry: an operator uses it as the first operand, while a
    // digit replaces it.
    entry_ = FloatToStrG(value);
    acc_ = 0;
    op_ = QChar();
    fresh_ = true;
    error_ = false;
}

double TCalculatorEngineX::EntryValue() const {
    return entry_.toDouble();
}

// Combines the running total with the entry by the pending operator, or takes the entry as the new
// total when none is pending. The total then becomes the entry, marked fresh, so it is displayed
// and can serve as the next operand until a digit replaces it.
void TCalculatorEngineX::Apply() {
    const double x = EntryValue();
    switch (op_.unicode()) {
        case '+':
            acc_ += x;
            break;
        case '-':
            acc_ -= x;
            break;
        case '*':
            acc_ *= x;
            break;
        case '/':
            if (x == 0)
                error_ = true;
            else
                acc_ /= x;
            break;
        default:
            acc_ = x;
            break;
    }
    // An overflow, such as 1e300 * 1e300, counts as an error just like a zero divisor. The entry
    // then becomes 0 instead of text for an infinite number.
    if (!std::isfinite(acc_))
        error_ = true;
    entry_ = error_ ? QStringLiteral("0") : FloatToStrG(acc_);
    fresh_ = true;
}

// Works strictly left to right, without operator precedence: 2 + 3 * 4 = gives 20, because
// pressing * first applies the pending + and makes the total 5.
void TCalculatorEngineX::Press(QChar key) {
    if (key == 'C' || key == 'c') {
        Start(0);
        return;
    }
    if (error_)
        return;  // only C goes on after an error
    if (key.isDigit()) {
        // A lone 0 is dropped so that 0 then 7 reads 7, not 07; "0." is kept, since it is more
        // than the 0.
        if (fresh_ || entry_ == "0")
            entry_.clear();
        fresh_ = false;
        int digits = 0;
        // Only digits count towards the limit, not the decimal point. A digit beyond it is ignored
        // and the entry stays as it was.
        for (QChar c : entry_)
            digits += c.isDigit();
        if (digits < MaxEntryDigits)
            entry_ += key;
    } else if (key == '.' || key == ',') {
        // A point typed first starts a new number as "0."; a second point in the same number is
        // ignored.
        if (fresh_)
            entry_ = QStringLiteral("0");
        fresh_ = false;
        if (!entry_.contains('.'))
            entry_ += '.';
    } else if (key == '\b') {
        // Only a number being typed can be shortened; a start value or a computed total stays
        // whole.
        if (!fresh_) {
            entry_.chop(1);
            if (entry_.isEmpty() || entry_ == "-")
                entry_ = QStringLiteral("0");
        }
    } else if (key == '+' || key == '-' || key == '*' || key == '/') {
        // Typing a second operator only changes the pending one.
        if (!fresh_ || op_.isNull())
            Apply();
        op_ = key;
    } else if (key == '=') {
        // With an operator pending and no second number typed, the displayed total serves as both
        // operands: 5 + = gives 10.
        Apply();
        op_ = QChar();
    }
}

std::optional<double> TCalculatorEngineX::Result() {
    // Finishes a calculation only if its second number was typed: 5 + 3 gives 8 without pressing
    // =, while 5 + alone gives 5. An error yields no result.
    if (!op_.isNull() && !fresh_)
        Press('=');
    if (error_)
        return std::nullopt;
    return EntryValue();
}

// ---------------------------------------------------------------- calculator

TCalculatorX::TCalculatorX(TDBNumberEditX* edit) : QFrame(edit, Qt::Popup), edit_(edit) {
    setObjectName("Calculator");
    setAccessibleName("Calculator");
    setFrameStyle(QFrame::Box | QFrame::Plain);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(3);
    display_ = new QLabel(this);
    display_->setObjectName("Display");
    display_->setAccessibleName("Display");
    display_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    display_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    display_->setAutoFillBackground(true);
    display_->setBackgroundRole(QPalette::Base);
    layout->addWidget(display_);
    auto* keys = new QGridLayout;
    keys->setSpacing(2);
    layout->addLayout(keys);
    struct Def {
        QChar key;
        const char* caption;
        const char* name;
    };
    // The OK key carries a carriage return, which the click handler below turns into a
    // confirmation instead of passing it to the engine. The last cell has no caption and is
    // skipped, because OK spans two columns.
    const Def rows[5][4] = {
        {{'C', "C", "Clear"}, {'\b', "<-", "Back"}, {'/', "/", "Divide"}, {'*', "*", "Multiply"}},
        {{'7', "7", "7"}, {'8', "8", "8"}, {'9', "9", "9"}, {'-', "-", "Minus"}},
        {{'4', "4", "4"}, {'5', "5", "5"}, {'6', "6", "6"}, {'+', "+", "Plus"}},
        {{'1', "1", "1"}, {'2', "2", "2"}, {'3', "3", "3"}, {'=', "=", "Equals"}},
        {{'0', "0", "0"}, {'.', ".", "Point"}, {'\r', "OK", "OK"}, {QChar(), nullptr, nullptr}},
    };
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 4; ++c) {
            const Def& def = rows[r][c];
            if (!def.caption)
                continue;
            auto* b = new QToolButton(this);
            b->setText(def.caption);
            b->setObjectName(QString("Key") + def.name);
            b->setAccessibleName(def.name);
            b->setFocusPolicy(Qt::NoFocus);
            b->setMinimumSize(24, 20);
            // Stored so that Key() can find the button by its character.
            b->setProperty("calculatorKey", QVariant::fromValue(def.key));
            const QChar key = def.key;
            connect(b, &QToolButton::clicked, this, [this, key] {
                if (key == '\r')
                    Confirm();
                else
                    Press(key);
            });
            keys->addWidget(b, r, c, 1, key == '\r' ? 2 : 1);
        }
}

QToolButton* TCalculatorX::Key(QChar key) const {
    for (QToolButton* b : findChildren<QToolButton*>())
        if (b->property("calculatorKey").value<QChar>() == key)
            return b;
    return nullptr;
}

void TCalculatorX::Start(double value) {
    engine_.Start(value);
    display_->setText(engine_.Display());
}

void TCalculatorX::Press(QChar key) {
    engine_.Press(key);
    display_->setText(engine_.Display());
}

QString TCalculatorX::Display() const {
    return display_->text();
}

void TCalculatorX::Confirm() {
    // Asking for the result may run the pending operation, so the display is refreshed even when
    // there is no result to hand over.
    const std::optional<double> result = engine_.Result();
    display_->setText(engine_.Display());
    if (!result)
        return;  // an error shows until C or Esc
    hide();
    UserAction([&] { edit_->CalculatorResult(*result); });
}

void TCalculatorX::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            hide();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Confirm();
            return;
        case Qt::Key_Backspace:
            Press('\b');
            return;
        // Delete clears everything, as the C button does, while Backspace removes one character.
        case Qt::Key_Delete:
            Press('C');
            return;
        default:
            break;
    }
    const QString text = event->text();
    // Other keys, and those that produce no single character, go to the base class.
    if (text.size() == 1 && QStringLiteral("0123456789.,+-*/=Cc").contains(text[0])) {
        Press(text[0]);
        return;
    }
    QFrame::keyPressEvent(event);
}

// ---------------------------------------------------------------- number edit

TDBNumberEditX::TDBNumberEditX(QWidget* parent) : TCustomDBEditX(parent) {
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

QVariant TDBNumberEditX::Value() const {
    if (Bound()) {
        // A null field gives a null value, not 0, so empty and zero stay distinct.
        TField* field = Field();
        return field && !field->IsNull() ? QVariant(field->AsFloat()) : QVariant();
    }
    return value_ ? QVariant(*value_) : QVariant();
}

QString TDBNumberEditX::ValueText(bool editing) const {
    if (Bound()) {
        TField* field = Field();
        return !field ? QString() : editing ? field->Text() : field->DisplayText();
    }
    if (!value_)
        return {};
    // While editing, the plain number is shown, without the display format, so that the text can
    // be read back as a number.
    return editing || DisplayFormat.isEmpty() ? FloatToStrG(*value_)
                                              : FormatFloat(DisplayFormat, *value_);
}

void TDBNumberEditX::StoreText(const QString& text) {
    const QString trimmed = text.trimmed();
    if (Bound()) {
        if (trimmed.isEmpty())
            Field()->Clear();
        else
            Field()->SetText(trimmed);
        return;
    }
    if (trimmed.isEmpty())
        value_.reset();
    else
        value_ = StrToFloat(trimmed);  // raises for text that is no number
}

void TDBNumberEditX::StoreValue(const QVariant& value) {
    if (value.isNull()) {
        value_.reset();
        return;
    }
    // The conversion is checked before anything is stored; a value that is no number raises and
    // the old one remains.
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!ok)
        throw EConvertError(
            QString("'%1' is not a valid floating point value").arg(value.toString()));
    value_ = v;
}

void TDBNumberEditX::Step(int direction) {
    // Steps from the text in the box, which may be newer than the stored value, and counts an
    // empty box as 0. With an Increment of 0.5, "2" becomes 2.5 for direction 1 and 1.5 for -1.
    const QString typed = text().trimmed();
    const double current = typed.isEmpty() ? 0 : StrToFloat(typed);
    ChangeText(FloatToStrG(current + direction * Increment));
}

bool TDBNumberEditX::StepKey(int step) {
    // False tells the caller that the key was not used, as stepping needs a visible up/down
    // button.
    if (!EditButton().Visible || EditButton().Style != ebsUpDownX)
        return false;
    Step(step);
    return true;
}

void TDBNumberEditX::EditButtonClick(int part) {
    if (EditButton().Style == ebsUpDownX)
        Step(part < 0 ? -1 : 1);
    else if (EditButton().Style == ebsDropDownX)
        DropDown();
}

void TDBNumberEditX::DropDown() {
    if (!EditButton().Visible || EditButton().Style != ebsDropDownX || isReadOnly())
        return;
    // Built on first use, then kept as a child of the edit and reused; Start() below clears what
    // the last calculation left.
    if (!calculator_)
        calculator_ = new TCalculatorX(this);
    // The typed number as it would be stored; text that is no number yet
    // starts from the value.
    const QString typed = text().trimmed();
    double start = 0;
    try {
        start = typed.isEmpty() ? 0 : StrToFloat(typed);
    } catch (const EConvertError&) {
        // An empty value converts to 0 here.
        start = Value().toDouble();
    }
    calculator_->Start(start);
    ShowDropDown(calculator_);
}

void TDBNumberEditX::CalculatorResult(double value) {
    ChangeText(FloatToStrG(value));
}
