/*
 * Parses texts and compares the trees, written as S-expressions by TreeText, and the parser's
 * messages with a table. The nesting tests share one list of text builders, each of which makes a
 * text of a requested depth. One test takes them to Parser::kMaxLevels, where parsing and
 * evaluation must succeed, and one level further, where both must refuse. The other runs far
 * deeper texts on a thread with a small stack.
 */
#include "equation_evaluation.h"
#include "equation_parser.h"
#include "fake_equation_model.h"
#include "tree_text.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <string>

using EquationTools::Parser;

namespace {

// This message can come with a tree, as for 2TR1, which keeps the tree of 2, or without one, as
// for sin+2.
const char* const kNotEnd = "End of equation not reached";
const char* const kTooDeep = "Equation nested too deeply";

// Tree and message are independent results: 2+ gives no tree and an empty message, so an empty
// message alone does not mean that parsing succeeded.
struct ParseCase {
    const char* text;
    const char* tree; // nullptr: no tree
    const char* message;
};

// One parser for every row and each row twice: nothing of a parse survives
// into the next.
TEST(EquationParser, TreesAndMessages)
{
    // Prefix minus binds tighter than + but looser than * and ^, so -2+3 is (-2)+3 while -2*3 is
    // -(2*3). Powers group to the right, 2^3^2 being 2^9, and division to the left, 8/2/2 being
    // 4/2.
    const ParseCase cases[] = {
        // precedence and associativity
        {"TR1+TR2*TR3", "(+ TR1 (* TR2 TR3))", ""},
        {"(TR1+TR2)*TR3", "(* (+ TR1 TR2) TR3)", ""},
        {"-2^2", "(- (^ 2 2))", ""},
        {"-2*3", "(- (* 2 3))", ""},
        {"-2+3", "(+ (- 2) 3)", ""},
        {"2^3^2", "(^ 2 (^ 3 2))", ""},
        {"8/2/2", "(/ (/ 8 2) 2)", ""},
        {"1-2-3", "(- (- 1 2) 3)", ""},
        {"2*-3", "(* 2 (- 3))", ""},
        {"2^-2", "(^ 2 (- 2))", ""},
        {"--2", "(- (- 2))", ""},
        // function calls are primaries; the name is kept as written
        {"sin(TR1)^2", "(^ (sin TR1) 2)", ""},
        {"SIN(TR1)*2", "(* (SIN TR1) 2)", ""},
        {"Sin(TR1)", "(Sin TR1)", ""},
        {"log10(mag(S21))*20", "(* (log10 (mag S21)) 20)", ""},
        // other names are prefix operators over everything from precedence 2 up
        {"abc(TR1)*2", "(abc (* TR1 2))", ""},
        {"abc(TR1)+2", "(+ (abc TR1) 2)", ""},
        {"e(2)", "(e 2)", ""},
        {"E*2", "(* E 2)", ""},
        // missing parentheses and leftover input keep the tree of the beginning
        {"sin(TR1", "(sin TR1)", kNotEnd},
        {"(TR1+TR2", "(+ TR1 TR2)", kNotEnd},
        {"sinTR1", nullptr, ""},
        {"sin TR1", nullptr, ""},
        {"sin(TR1))", "(sin TR1)", kNotEnd},
        {"1+2)3", "(+ 1 2)", kNotEnd},
        {"2TR1", "2", kNotEnd},
        {"2$", "2", kNotEnd},
        {"sin2", nullptr, ""},
        {"cos TR1 )", nullptr, ""},
        // no tree
        {"", nullptr, ""},
        {"   ", nullptr, ""},
        {"()", nullptr, ""},
        {"sin()", nullptr, ""},
        {"2+", nullptr, ""},
        {"*2", nullptr, ""},
        {"+2", nullptr, ""},
        {"2*+3", nullptr, ""},
        {"sin+2", nullptr, kNotEnd},
        {",1", nullptr, "Invalid characters in equation"},
        {"2+$", nullptr, "Invalid characters in equation"},
        {"(1.+2)", nullptr, "Not a valid number"},
    };
    Parser parser;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QString firstTree;
        for (int round = 0; round < 2; ++round) {
            const auto tree = parser.Parse(c.text);
            EXPECT_EQ(TreeText(tree.get()), QLatin1String(c.tree ? c.tree : "null")) << "round " << round;
            EXPECT_EQ(parser.error(), QLatin1String(c.message)) << "round " << round;
        }
    }
}

// Texts nested n levels deep in each way the language nests.
const struct Nesting {
    const char* kind;
    // Takes the number of levels, which is not always the number of brackets: a chain of operators
    // nests through its tree alone.
    std::function<std::string(int)> text;
    double value; // of the text at 64 levels
} kNestings[] = {
    {"parentheses", [](int n) { return std::string(n, '(') + "2" + std::string(n, ')'); }, 2},
    {"function calls", [](int n) {
         std::string s;
         for (int i = 0; i < n; ++i)
             s += "real(";
         return s + "2" + std::string(n, ')');
     }, 2},
    {"prefix minus", [](int n) { return std::string(n, '-') + "2"; }, 2},
    {"operator chain", [](int n) {
         // Each +1 puts the tree so far under a new operator, so n operators make n levels. They
         // join n + 1 ones, hence 65 at 64 levels.
         std::string s = "1";
         for (int i = 0; i < n; ++i)
             s += "+1";
         return s;
     }, 65},
    {"power chain", [](int n) {
         // The same depth as the sum, but growing on the right side, since powers group to the
         // right.
         std::string s = "1";
         for (int i = 0; i < n; ++i)
             s += "^1";
         return s;
     }, 1},
    {"operands in parentheses", [](int n) {
         // Each 1+( costs two levels, one for the operator and one for the parenthesis. At 64
         // levels that makes 32 additions to the innermost 1, hence 33.
         std::string s;
         for (int i = 0; i < n / 2; ++i)
             s += "1+(";
         s += "1" + std::string(n / 2, ')');
         // Halving loses the odd level, so an outer pair of parentheses restores it: 65 is 32 * 2
         // + 1.
         return n % 2 ? "(" + s + ")" : s;
     }, 33},
};

TEST(EquationParser, DepthLimit)
{
    // The model stays without traces, as the nested texts hold numbers only.
    FakeEquationModel model;
    for (const auto& nesting : kNestings) {
        SCOPED_TRACE(nesting.kind);
        Parser parser;
        EXPECT_TRUE(parser.Parse(nesting.text(Parser::kMaxLevels)));
        EXPECT_EQ(parser.error(), QString());
        QVector<std::complex<double>> out(3);
        // The expected values belong to 64 levels, so changing Parser::kMaxLevels means changing
        // them too.
        const QString text = QString::fromStdString(nesting.text(Parser::kMaxLevels));
        EXPECT_TRUE(EquationTools::EvaluateEquation(text, out, model));
        // The constant must reach the last of the three points. value() gives 0 for a missing
        // index, so a shortened vector fails here instead of being read out of bounds.
        EXPECT_EQ(out.value(2), std::complex<double>(nesting.value, 0));
        EXPECT_FALSE(parser.Parse(nesting.text(Parser::kMaxLevels + 1)));
        EXPECT_EQ(parser.error(), QLatin1String(kTooDeep));
        EXPECT_FALSE(EquationTools::EvaluateEquation(QString::fromStdString(nesting.text(Parser::kMaxLevels + 1)), out, model));
        // Refusing a text that is too deep shows in the return value; nothing goes through
        // EquationError.
        EXPECT_TRUE(model.errors.isEmpty());
    }
}

// A million levels of each kind on a thread with a small stack: any recursion
// that the limit does not bound would overflow it.
TEST(EquationParser, DeepTextsOnASmallStack)
{
    // Carries the text into the thread and the outcome back. The test reads the outcome after the
    // join, so no lock is needed.
    struct Job {
        std::string text;
        // Starts as true, the failing value, so a result that was never written cannot pass.
        bool built = true;
        QString message;
    };
    for (const auto& nesting : kNestings) {
        SCOPED_TRACE(nesting.kind);
        Job job;
        job.text = nesting.text(1000000);
        pthread_attr_t attr;
        ASSERT_EQ(pthread_attr_init(&attr), 0);
        // std::thread offers no way to choose the stack size, hence pthreads. The size must be in
        // the attributes before the thread is created.
        ASSERT_EQ(pthread_attr_setstacksize(&attr, 512 * 1024), 0);
        pthread_t thread;
        ASSERT_EQ(pthread_create(
                      &thread, &attr,
                      [](void* arg) -> void* {
                          auto* j = static_cast<Job*>(arg);
                          Parser parser;
                          // A tree would also be destroyed within this statement, so its
                          // destruction would run on the small stack as well.
                          j->built = parser.Parse(j->text) != nullptr;
                          j->message = parser.error();
                          return nullptr;
                      },
                      &job),
                  0);
        // job lives in the loop body and the thread holds a pointer to it, so the join must come
        // before the body ends.
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attr);
        EXPECT_FALSE(job.built);
        EXPECT_EQ(job.message, QLatin1String(kTooDeep));
    }
}

} // namespace
