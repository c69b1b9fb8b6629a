// The arithmetic-statement evaluator of kxString: + - * / worked strictly left to right within a
// level of parentheses, innermost groups reduced first and written back as "%+2.15f" texts.
#include "kx/kxEvaluate.h"

#include "kx/kxException.h"
#include "kx/kxStringText.h"

namespace {

// Works out an arithmetic text by rewriting it until a single value is left. Evaluate puts in the
// variables, then ReduceGroups takes the list made by ExtractParenGroups and replaces each
// parenthesised part with its value. EvaluateFlat does the actual sums by feeding characters to a
// FlatWalk, which knows neither precedence nor parentheses. Nesting must therefore be gone,
// innermost first, before an outer level is walked. Unbalanced parentheses and division by zero
// end the work with a kxException.
[[noreturn]] void Unbalanced()
{
    throw kxException("Failed to process math statement: unbalanced parenthesis.");
}

bool IsOperator(char c) { return c == '+' || c == '-' || c == '*' || c == '/'; }

double Apply(char op, double result, double number)
{
    switch (op) {
    case '*': return number * result;
    case '+': return result + number;
    case '-': return result - number;
    // Only the four operator characters become pending, so what is left here is '/'.
    default:
        if (number == 0)
            throw kxException("Failed to process math statement: divide by zero.");
        return result / number;
    }
}

// The flat walk's state: the result so far, the pending operator and the number being read.
class FlatWalk {
public:
    // A number without a sign gets a plus first, so the text in m_number starts with a sign.
    void Digit(char c)
    {
        if (m_number.IsEmpty())
            m_number = kxString::PlusOp;
        m_number += c;
    }

    // Puts a zero before a leading point: ".5" becomes "+0.5" and "-.5" becomes "-0.5".
    void Point()
    {
        if (m_number.IsEmpty())
            m_number = kxString("+0");
        else if (IsSignOnly())
            m_number += '0';
        m_number += '.';
    }

    // An operator first settles the operand before it using the previous operator, then waits for
    // its own. In 2+3*4, '*' makes 2+3=5 and Finish makes 5*4=20.
    void Operator(char c)
    {
        if (m_number.IsEmpty()) {
            if (c == '+' || c == '-') {
                m_number = kxString(c);
                // An operator already waiting is kept, as this character is only the sign of the
                // next number: 2*-3 stays a product and gives -6.
                if (m_pending == 0)
                    m_pending = c;
            }
            return;
        }
        if (!m_haveFirst) {
            m_result = m_number.ToDouble();
            m_haveFirst = true;
        } else if (m_number.IsNumeric(false)) {
            m_result = Apply(m_pending, m_result, m_number.ToDouble());
        } else if (IsSignOnly() && (c == '+' || c == '-')) {
            m_number = kxString(c);  // 2*-3, 2-+-3: the latest sign stands
            return;
        }
        m_number.Empty();
        m_pending = c;
    }

    // The extra step after the last character applies the last operand with the pending operator.
    double Finish()
    {
        if (m_pending != 0)
            Operator(m_pending);
        // Reached by a lone unsigned number such as "5", where no operator came to move it into
        // the result.
        if (!m_haveFirst && !m_number.IsEmpty())
            return m_number.ToDouble();
        return m_result;
    }

private:
    bool IsSignOnly() const { return m_number.GetLength() == 1 && IsOperator(m_number[0]); }

    double m_result = 0;
    char m_pending = 0;
    bool m_haveFirst = false;
    kxString m_number;
};

}  // namespace

// A leading sign counts too, so "-5" has an operator.
bool kxString::HasOperator() const
{
    return !IsEmpty() && (Find(PlusOp) != npos || Find(MinusOp) != npos || Find(TimesOp) != npos ||
                          Find(DivideOp) != npos);
}

double kxString::EvaluateFlat(const kxString& statement)
{
    FlatWalk walk;
    for (char c : statement.Str()) {
        if (kx_text::IsDigit(c))
            walk.Digit(c);
        else if (c == '.')
            walk.Point();
        else if (IsOperator(c))
            walk.Operator(c);
        // every other character (spaces, commas, letters, parentheses) is passed over
    }
    return walk.Finish();
}

// Lists each group with its own parentheses, outer before inner: "((1+2)*3)" gives "((1+2)*3)",
// then "(1+2)". Without parentheses the whole statement is the one group.
int kxString::ExtractParenGroups(const kxString& statement, std::vector<kxString>& groups)
{
    groups.clear();
    struct Pair {
        std::size_t open, close;
    };
    std::vector<Pair> pairs;  // in the order of their opening
    // A stack of indexes into pairs; a ')' closes the group opened last.
    std::vector<std::size_t> open;
    std::size_t closing = 0;
    const std::string& text = statement.Str();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '(') {
            open.push_back(pairs.size());
            pairs.push_back({i, std::string::npos});
        } else if (text[i] == ')') {
            if (open.empty())
                Unbalanced();
            pairs[open.back()].close = i;
            open.pop_back();
            ++closing;
        }
    }
    if (closing != pairs.size())
        Unbalanced();
    if (pairs.empty())
        groups.push_back(statement);
    for (const Pair& pair : pairs) {
        kxString group = Trim(kxString(text.substr(pair.open, pair.close - pair.open + 1)));
        if (!group.IsEmpty())
            groups.push_back(std::move(group));
    }
    return static_cast<int>(groups.size());
}

namespace {

// Works every parenthesised group into the statement, innermost first.
void ReduceGroups(kxString& statement)
{
    std::vector<kxString> groups;
    const std::size_t count = static_cast<std::size_t>(kxString::ExtractParenGroups(statement, groups));
    for (std::size_t f = 0; f < count;) {
        if (groups[f].IsEmpty()) {
            ++f;
            continue;
        }
        // The count of '(' in a group is itself plus those nested in it, and in opening order
        // these follow it directly in the list.
        const int opening = groups[f].Count(kxString::OpenParenText);
        const std::size_t n = opening < 1 ? 1 : static_cast<std::size_t>(opening);
        // Kept because working the nested groups rewrites groups[f], while the statement still
        // holds the original text to be found.
        const kxString starting = groups[f];
        double value = 0;
        // The nested groups are the next n - 1: each is worked, the last first, and its value
        // written into every group listed before it.
        for (std::size_t k = n; k >= 1; --k) {
            const std::size_t index = f + k - 1;
            if (index >= count)
                continue;
            // The group's own parentheses do no harm here, since the flat walk passes over them.
            value = kxString::EvaluateFlat(groups[index]);
            if (n == 1)
                continue;
            const kxString worked = groups[index];
            for (std::size_t before = index; before-- > 0;)
                groups[before].Replace(worked, kxString(value), true, kxString::npos);
        }
        statement.Replace(starting, kxString(value), true, kxString::npos);
        f += n;
    }
}

}  // namespace

double kxString::Evaluate(const std::vector<kxMathVariable>* variables, kxString* resultText) const
{
    // An empty statement gives 0 and leaves resultText as it was.
    if (IsEmpty())
        return 0;
    kxString copy(*this);
    bool replaced = false;
    // Replaced in list order, so a name contained in another, such as "a" in "ab", must come after
    // the longer one.
    if (variables != nullptr)
        for (const kxMathVariable& variable : *variables)
            replaced |= copy.Replace(variable.name, kxString(variable.value), true, npos) > 0;
    copy.Trim();
    double result = 0;
    if (!replaced && copy.IsNumeric(true)) {
        result = copy.ToDouble();
    } else {
        ReduceGroups(copy);
        result = copy.HasOperator() ? EvaluateFlat(copy) : copy.ToDouble();
    }
    if (resultText != nullptr)
        resultText->SetDouble(result);
    return result;
}
