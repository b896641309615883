/*
 * Turns a filter text into a tree of conditions and tests store records against it. A lexer cuts
 * the text into tokens, and a recursive descent parser pulls them one at a time and builds the
 * nodes, so bad syntax is reported before a record is read. Binding then walks the tree, gives
 * each field node its column or read function, and turns string constants into numbers where the
 * field needs it. Evaluation walks the same tree for one record and relies on what binding left in
 * the nodes, so the order is Parse, Bind, then Eval.
 */
#include "platform/db/TFilter.h"

#include <QByteArray>
#include <cmath>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/db/DisplayFormat.h"
#include "platform/db/TDataSetImpl.h"

namespace {

enum class TOp : std::uint8_t { Eq, Ne, Lt, Gt, Le, Ge };

enum class TTok : std::uint8_t {
    End,
    Name,
    Number,
    String,
    LParen,
    RParen,
    Op,
    And,
    Or,
    Not,
    Is,
    Null,
    True,
    False
};

// kind decides which other members count: text for Name and String, number for Number, op for Op.
// pos is the zero-based start of the token and serves error messages.
struct TToken {
    TTok kind = TTok::End;
    QString text;
    double number = 0;
    TOp op = TOp::Eq;
    int pos = 0;
};

// Takes a zero-based position and prints it counted from 1. As it never returns, callers need no
// break or return value after it.
[[noreturn]] void SyntaxError(const QString& text, int pos, const QString& what) {
    throw EDatabaseError(
        QString("Filter expression incorrectly formatted: %1 at position %2 in \"%3\"")
            .arg(what)
            .arg(pos + 1)
            .arg(text));
}

// Keeps a reference to the text, not a copy, so the string must outlive the lexer.
class TLexer {
  public:
    explicit TLexer(const QString& text) : s_(text) {}

    TToken Next() {
        while (i_ < s_.size() && s_[i_].isSpace())
            ++i_;
        TToken t;
        t.pos = i_;
        // A fresh token has kind End, so at the end of the text this return, and any later call,
        // yields End.
        if (i_ >= s_.size())
            return t;
        QChar c = s_[i_];
        if (c == '(' || c == ')') {
            ++i_;
            t.kind = c == '(' ? TTok::LParen : TTok::RParen;
            return t;
        }
        if (c == '\'') {
            ++i_;
            QString v;
            // A doubled quote adds one quote and the loop goes on; a single one closes the string.
            // 'O''Brien' gives O'Brien, and '' alone gives an empty string.
            for (;;) {
                if (i_ >= s_.size())
                    SyntaxError(s_, t.pos, "unterminated string");
                if (s_[i_] == '\'') {
                    if (i_ + 1 < s_.size() && s_[i_ + 1] == '\'') {
                        v += '\'';
                        i_ += 2;
                        continue;
                    }
                    ++i_;
                    break;
                }
                v += s_[i_++];
            }
            t.kind = TTok::String;
            t.text = v;
            return t;
        }
        if (c == '[' || c == '"') {
            QChar close = c == '[' ? QChar(']') : QChar('"');
            // The name runs to the first closing character, with no escape for it inside. No
            // keyword lookup happens here, so [Null] or "And" names a field.
            int end = s_.indexOf(close, i_ + 1);
            if (end < 0)
                SyntaxError(s_, t.pos, "unterminated field name");
            t.kind = TTok::Name;
            t.text = s_.mid(i_ + 1, end - i_ - 1);
            i_ = end + 1;
            if (t.text.isEmpty())
                SyntaxError(s_, t.pos, "empty field name");
            return t;
        }
        auto startsNumber = [&](int at) {
            return at < s_.size() && (s_[at].isDigit() || (s_[at] == '.' && at + 1 < s_.size() &&
                                                           s_[at + 1].isDigit()));
        };
        // The language has no arithmetic, so a sign before a number is part of it.
        if (startsNumber(i_) || ((c == '-' || c == '+') && startsNumber(i_ + 1))) {
            int start = i_;
            if (c == '-' || c == '+')
                ++i_;
            while (i_ < s_.size() && (s_[i_].isDigit() || s_[i_] == '.'))
                ++i_;
            if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
                // The exponent counts only if a digit follows it. 2e3 is read whole as 2000; for
                // 2e the position returns to the e, and the letter check below raises "bad
                // number".
                int save = i_++;
                if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-'))
                    ++i_;
                if (i_ < s_.size() && s_[i_].isDigit()) {
                    while (i_ < s_.size() && s_[i_].isDigit())
                        ++i_;
                } else {
                    i_ = save;
                }
            }
            bool ok = false;
            t.number = s_.mid(start, i_ - start).toDouble(&ok);
            if (!ok)
                SyntaxError(s_, start, "bad number");
            // Without this check 12abc would split into the number 12 and the name abc, and the
            // error would point at the wrong place.
            if (i_ < s_.size() && (s_[i_].isLetter() || s_[i_] == '_'))
                SyntaxError(s_, start, "bad number");
            t.kind = TTok::Number;
            return t;
        }
        if (c.isLetter() || c == '_') {
            int start = i_;
            while (i_ < s_.size() && (s_[i_].isLetterOrNumber() || s_[i_] == '_'))
                ++i_;
            t.text = s_.mid(start, i_ - start);
            // Keywords match in any letter case through the upper-cased copy, while t.text keeps
            // the spelling typed for use as a field name.
            QString up = t.text.toUpper();
            t.kind = up == "AND"     ? TTok::And
                     : up == "OR"    ? TTok::Or
                     : up == "NOT"   ? TTok::Not
                     : up == "IS"    ? TTok::Is
                     : up == "NULL"  ? TTok::Null
                     : up == "TRUE"  ? TTok::True
                     : up == "FALSE" ? TTok::False
                                     : TTok::Name;
            return t;
        }
        t.kind = TTok::Op;
        auto two = [&](const char* op) { return s_.mid(i_, 2) == QLatin1String(op); };
        // The two-character operators are tried first; otherwise <= would be read as < followed by
        // a stray =.
        if (two("<>")) {
            t.op = TOp::Ne;
            i_ += 2;
        } else if (two("<=")) {
            t.op = TOp::Le;
            i_ += 2;
        } else if (two(">=")) {
            t.op = TOp::Ge;
            i_ += 2;
        } else if (c == '=') {
            t.op = TOp::Eq;
            ++i_;
        } else if (c == '<') {
            t.op = TOp::Lt;
            ++i_;
        } else if (c == '>') {
            t.op = TOp::Gt;
            ++i_;
        } else {
            SyntaxError(s_, i_, QString("unexpected character '%1'").arg(c));
        }
        return t;
    }

  private:
    const QString& s_;
    int i_ = 0;
};

using TValue = TFilterProgram::TValue;

// c is a three-way result: negative, zero or positive as the left side is below, equal to or above
// the right.
inline bool Holds(TOp op, int c) {
    switch (op) {
        case TOp::Eq:
            return c == 0;
        case TOp::Ne:
            return c != 0;
        case TOp::Lt:
            return c < 0;
        case TOp::Gt:
            return c > 0;
        case TOp::Le:
            return c <= 0;
        case TOp::Ge:
            return c >= 0;
    }
    return false;
}

inline int Order(double a, double b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

// Numbers compare as doubles, texts bytewise (UTF-8 keeps code point order).
inline bool Compare(TOp op, const TValue& a, const TValue& b) {
    // A null on either side makes every comparison false, <> included. There is no third truth
    // value, so a Not around such a comparison gives true.
    if (a.kind == TValue::Null || b.kind == TValue::Null)
        return false;
    if (a.kind == TValue::Number && b.kind == TValue::Number)
        return Holds(op, Order(a.number, b.number));
    // Byte order makes the comparison case-sensitive: 'B' (0x42) sorts before 'a' (0x61).
    const int r = a.text.compare(b.text);
    return Holds(op, r < 0 ? -1 : r > 0 ? 1 : 0);
}

}  // namespace

struct TFilterProgram::TNode {
    // Or, And and Cmp use both children, Not, IsNull and Truth only a, and Field and Const are
    // leaves.
    enum Kind : std::uint8_t { Or, And, Not, Cmp, IsNull, Truth, Field, Const } kind;
    TOp op = TOp::Eq;
    bool negate = false;  // IS NOT NULL
    std::unique_ptr<TNode> a, b;
    // Operands
    QString name;  // Field
    int pos = 0;
    // Filled by binding. Until then column is -1 and read is empty, so a field node cannot be
    // evaluated.
    TFieldRef ref;
    TValue constant;  // Const; text points into constText
    QByteArray constText;
    bool constIsString = false;
    int depth = 1;  // levels of the tree below and with this node
    // Room for the text a calculated field's read function hands back as a view. Each node has its
    // own, so two such operands in one comparison do not overwrite each other. It may change
    // during a const evaluation, so threads must not share one program.
    mutable std::string buffer;
    // A Cmp of a stored number with a number constant: the common filter,
    // read straight from the store.
    bool numberToField = false;

    explicit TNode(Kind k) : kind(k) {}

    // Needs what numberToField promises: a is a field with a real column of Int or Float kind, and
    // b is a number constant. That is why anything other than Int can be read as Float here.
    bool NumberHolds(int rec) const {
        const TFieldRef& f = a->ref;
        if (f.store->IsNull(f.column, rec))
            return false;
        const double v = f.kind == TStoreKind::Int
                             ? static_cast<double>(f.store->Int(f.column, rec))
                             : f.store->Float(f.column, rec);
        return Holds(op, Order(v, b->constant.number));
    }

    // A text result is a view into the constant, the store or buffer, not a copy, so it is meant
    // to be used at once.
    TValue Value(int rec) const {
        if (kind == Const)
            return constant;
        TValue v;
        // No column means a calculated or lookup field, whose read function also decides whether
        // the value is null.
        if (ref.column < 0)
            return ref.read(rec, buffer);
        const TRecordStore& s = *ref.store;
        if (s.IsNull(ref.column, rec))
            return v;
        switch (ref.kind) {
            case TStoreKind::Int:
                v.kind = TValue::Number;
                v.number = static_cast<double>(s.Int(ref.column, rec));
                break;
            case TStoreKind::Float:
                v.kind = TValue::Number;
                v.number = s.Float(ref.column, rec);
                break;
            case TStoreKind::Text:
                v.kind = TValue::Text;
                v.text = s.Text(ref.column, rec);
                break;
        }
        return v;
    }

    bool Test(int rec) const {
        switch (kind) {
            case Or:
                // The right side is evaluated only when the left has not settled the result; And
                // below works the same way.
                return a->Test(rec) || b->Test(rec);
            case And:
                return a->Test(rec) && b->Test(rec);
            case Not:
                return !a->Test(rec);
            case Cmp:
                if (numberToField)
                    return NumberHolds(rec);
                return Compare(op, a->Value(rec), b->Value(rec));
            case IsNull:
                return (a->Value(rec).kind == TValue::Null) != negate;
            case Truth: {
                TValue v = a->Value(rec);
                // A condition made of one operand holds for a number other than 0. Null and text
                // values give false.
                return v.kind == TValue::Number && v.number != 0;
            }
            default:
                // Field and Const nodes are operands; the parser always wraps them in Cmp, IsNull
                // or Truth before they can stand as a condition.
                return false;
        }
    }
};

namespace {

using TNode = TFilterProgram::TNode;

// Parsing, binding, evaluating and freeing walk the tree recursively: a
// filter nested deeper than any written by hand is refused before it can
// exhaust the stack.
constexpr int MaxFilterDepth = 1000;

// Or binds loosest, then And, then Not, then comparisons, with one method for each level. Every
// method starts with its first token in tok_ and leaves there the first token it did not use.
class TParser {
  public:
    explicit TParser(const QString& text) : text_(text), lex_(text) { Advance(); }

    std::unique_ptr<TNode> ParseAll() {
        if (tok_.kind == TTok::End)
            SyntaxError(text_, 0, "empty expression");
        auto n = ParseOr();
        // Catches leftovers after a complete condition, such as a second ")" or the "= 1" in "(A)
        // = 1".
        if (tok_.kind != TTok::End)
            SyntaxError(text_, tok_.pos, "unexpected text");
        return n;
    }

  private:
    void Advance() { tok_ = lex_.Next(); }

    std::unique_ptr<TNode> Binary(TNode::Kind k, std::unique_ptr<TNode> a,
                                  std::unique_ptr<TNode> b) {
        auto n = std::make_unique<TNode>(k);
        // A chain grows the tree to the left although the parser only loops: for A = 1 Or A = 2 Or
        // A = 3 the depth goes 2, 3, 4. Nesting alone would miss this, so the depth is checked
        // here too.
        n->depth = 1 + std::max(a->depth, b->depth);
        n->a = std::move(a);
        n->b = std::move(b);
        CheckDepth(n->depth);
        return n;
    }
    void CheckDepth(int depth) {
        if (depth > MaxFilterDepth)
            SyntaxError(
                text_, tok_.pos,
                QStringLiteral("conditions nested more than %1 levels deep").arg(MaxFilterDepth));
    }
    // Counts the levels of Not and parentheses the parser is inside.
    struct TNesting {
        TParser* parser;
        // Checked on the way down, before the recursion goes deeper. Parentheses create no node,
        // so the depth of the finished tree would not show them.
        explicit TNesting(TParser* p) : parser(p) { parser->CheckDepth(++parser->nesting_); }
        ~TNesting() { --parser->nesting_; }
    };
    std::unique_ptr<TNode> ParseOr() {
        auto n = ParseAnd();
        while (tok_.kind == TTok::Or) {
            Advance();
            // Each new term takes the tree so far as its left child. Since ParseAnd reads the
            // right side, A Or B And C becomes A Or (B And C).
            n = Binary(TNode::Or, std::move(n), ParseAnd());
        }
        return n;
    }
    std::unique_ptr<TNode> ParseAnd() {
        auto n = ParseNot();
        while (tok_.kind == TTok::And) {
            Advance();
            n = Binary(TNode::And, std::move(n), ParseNot());
        }
        return n;
    }
    std::unique_ptr<TNode> ParseNot() {
        const TNesting nesting(this);
        if (tok_.kind == TTok::Not) {
            Advance();
            auto n = std::make_unique<TNode>(TNode::Not);
            // The operand is a whole comparison or another Not, so Not A = 1 means Not (A = 1).
            n->a = ParseNot();
            n->depth = 1 + n->a->depth;
            CheckDepth(n->depth);
            return n;
        }
        return ParseComparison();
    }
    std::unique_ptr<TNode> ParseComparison() {
        if (tok_.kind == TTok::LParen) {
            // A parenthesised condition; "(a) = 1" style operands are not needed.
            Advance();
            auto n = ParseOr();
            if (tok_.kind != TTok::RParen)
                SyntaxError(text_, tok_.pos, "')' expected");
            Advance();
            return n;
        }
        auto left = ParseOperand();
        if (tok_.kind == TTok::Is) {
            Advance();
            bool negate = false;
            if (tok_.kind == TTok::Not) {
                negate = true;
                Advance();
            }
            if (tok_.kind != TTok::Null)
                SyntaxError(text_, tok_.pos, "NULL expected");
            Advance();
            auto n = std::make_unique<TNode>(TNode::IsNull);
            n->a = std::move(left);
            n->negate = negate;
            return n;
        }
        if (tok_.kind == TTok::Op) {
            TOp op = tok_.op;
            Advance();
            auto right = ParseOperand();
            // "= NULL" and "<> NULL" mean IS NULL and IS NOT NULL.
            bool leftNull = left->kind == TNode::Const && left->constant.kind == TValue::Null;
            bool rightNull = right->kind == TNode::Const && right->constant.kind == TValue::Null;
            // Null may stand on either side, and the other operand is the one tested. With < or
            // another ordering operator the node stays a Cmp, which is false for every record.
            if ((leftNull || rightNull) && (op == TOp::Eq || op == TOp::Ne)) {
                auto n = std::make_unique<TNode>(TNode::IsNull);
                n->a = rightNull ? std::move(left) : std::move(right);
                n->negate = op == TOp::Ne;
                return n;
            }
            auto n = Binary(TNode::Cmp, std::move(left), std::move(right));
            n->op = op;
            return n;
        }
        // A field, a number, True or False may stand alone as a condition; a lone string or Null
        // may not.
        if (left->kind != TNode::Field && left->constant.kind != TValue::Number)
            SyntaxError(text_, tok_.pos, "comparison expected");
        auto n = std::make_unique<TNode>(TNode::Truth);
        n->a = std::move(left);
        return n;
    }
    std::unique_ptr<TNode> ParseOperand() {
        // The node starts as a null constant, which is why the Null case below has nothing to set.
        auto n = std::make_unique<TNode>(TNode::Const);
        n->pos = tok_.pos;
        switch (tok_.kind) {
            case TTok::Name:
                n->kind = TNode::Field;
                n->name = tok_.text;
                break;
            case TTok::Number:
                n->constant.kind = TValue::Number;
                n->constant.number = tok_.number;
                break;
            case TTok::String:
                n->constIsString = true;
                n->constText = tok_.text.toUtf8();
                n->constant.kind = TValue::Text;
                // The view points into this node's own constText. Nodes are passed on by
                // unique_ptr and never copied, so it stays valid as long as constText is not
                // changed.
                n->constant.text = std::string_view(n->constText.constData(), n->constText.size());
                break;
            case TTok::True:
            case TTok::False:
                n->constant.kind = TValue::Number;
                n->constant.number = tok_.kind == TTok::True ? 1 : 0;
                break;
            case TTok::Null:
                break;
            case TTok::End:
                SyntaxError(text_, tok_.pos, "unexpected end of expression");
            default:
                SyntaxError(text_, tok_.pos, "operand expected");
        }
        Advance();
        return n;
    }

    const QString& text_;
    TLexer lex_;
    // The one token of lookahead, read but not yet used.
    TToken tok_;
    int nesting_ = 0;
};

// Field nodes must be bound first, as their kind comes from ref. A Null constant counts as not
// text, so the caller has to treat it separately.
bool IsTextKind(const TNode& n) {
    return n.kind == TNode::Const ? n.constIsString : n.ref.kind == TStoreKind::Text;
}

// Gives a string constant compared with a numeric or date field its number.
void ConvertConstant(TNode& c, const TNode& field, const QString& text) {
    if (!c.constIsString)
        return;
    QString s = QString::fromUtf8(c.constText);
    double v = 0;
    bool ok = false;
    if (IsDateType(field.ref.type)) {
        ok = ParseDateTimeText(s, v);
    } else if (field.ref.type == ftBoolean && (s.compare("True", Qt::CaseInsensitive) == 0 ||
                                               s.compare("False", Qt::CaseInsensitive) == 0)) {
        // 'true' in any letter case becomes 1 and 'false' 0. Other strings for a boolean field,
        // such as '1', go through the number conversion below.
        v = s.compare("True", Qt::CaseInsensitive) == 0 ? 1 : 0;
        ok = true;
    } else {
        // The conversion error is caught so that the message raised below can name the filter, the
        // value and the field.
        try {
            v = StrToFloat(s);
            ok = true;
        } catch (const EConvertError&) {
        }
    }
    if (!ok)
        throw EDatabaseError(
            QString("Type mismatch in filter expression \"%1\": '%2' is not a value "
                    "for field '%3'")
                .arg(text, s, field.name));
    // From here on the constant counts as a number. If the flag stayed set, the type check in
    // BindNode would refuse the comparison, and a second Bind would convert it again.
    c.constIsString = false;
    c.constant.kind = TValue::Number;
    c.constant.number = v;
}

void BindNode(TNode& n, const TFilterProgram::TResolver& resolve, const QString& text) {
    if (n.kind == TNode::Field) {
        n.ref = resolve(n.name);
        return;
    }
    // Children come first, because the comparison step below needs the types their fields were
    // resolved to.
    if (n.a)
        BindNode(*n.a, resolve, text);
    if (n.b)
        BindNode(*n.b, resolve, text);
    if (n.kind == TNode::Cmp) {
        TNode& a = *n.a;
        TNode& b = *n.b;
        if (a.kind == TNode::Field && b.kind == TNode::Const && a.ref.kind != TStoreKind::Text)
            ConvertConstant(b, a, text);
        if (b.kind == TNode::Field && a.kind == TNode::Const && b.ref.kind != TStoreKind::Text)
            ConvertConstant(a, b, text);
        bool nullSide = (a.kind == TNode::Const && a.constant.kind == TValue::Null) ||
                        (b.kind == TNode::Const && b.constant.kind == TValue::Null);
        // Runs after the conversions, so Amount > '5' passes on a numeric field, while Name = 5 on
        // a text field raises the error.
        if (!nullSide && IsTextKind(a) != IsTextKind(b))
            throw EDatabaseError(
                QString(
                    "Type mismatch in filter expression \"%1\": a text is compared with a number")
                    .arg(text));
        // Only the form with the field on the left takes the short path. 5 < A goes through
        // Compare and gives the same answer.
        n.numberToField = a.kind == TNode::Field && a.ref.column >= 0 &&
                          a.ref.kind != TStoreKind::Text && b.kind == TNode::Const &&
                          b.constant.kind == TValue::Number;
    }
}

}  // namespace

// Defined here, where TNode is complete, because the unique_ptr to the root needs the full type to
// delete it.
TFilterProgram::~TFilterProgram() = default;

std::unique_ptr<TFilterProgram> TFilterProgram::Parse(const QString& text) {
    std::unique_ptr<TFilterProgram> p(new TFilterProgram);
    // Stored before parsing because the parser and lexer refer to this copy, and Bind quotes it in
    // its errors.
    p->text_ = text;
    TParser parser(p->text_);
    p->root_ = parser.ParseAll();
    return p;
}

void TFilterProgram::Bind(const TResolver& resolve) {
    BindNode(*root_, resolve, text_);
}

// record is a position in the store the fields were bound to and is passed on without a range
// check.
bool TFilterProgram::Eval(int record) const {
    return root_->Test(record);
}
