// The bridge's dispatcher: exact names, argument extraction before anything
// runs, threads, and each answer reaching its own call.
#include "hit/hit_regions.h"
#include "lib/app_handle.h"
#include "lib/dispatcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace reveri {
namespace {

int gRuns = 0;
Json gLastArgs;

Answer recordArgs(const CommandArgs& args, CommandContext&)
{
    ++gRuns;
    gLastArgs = Json::object();
    for (const char* key : {"text", "maybe", "body"}) {
        try {
            gLastArgs[key] = args.json(key);
        } catch (...) {
        }
    }
    return Answer::value("ran");
}

Answer failWithText(const CommandArgs&, CommandContext&) { return Answer::error("UNAUTHENTICATED"); }

const std::vector<CommandSpec>& fixtureTable()
{
    static const std::vector<CommandSpec> table = {
        {"do_text", {{"text", ArgKind::Text}}, RunOn::Main, &recordArgs},
        {"do_optional", {{"maybe", ArgKind::OptionalText}}, RunOn::Main, &recordArgs},
        {"do_body", {{"text", ArgKind::Text}, {"body", ArgKind::AnyJson}}, RunOn::Background, &recordArgs},
        {"do_fail", {}, RunOn::Main, &failWithText},
    };
    return table;
}

struct Fixture : ::testing::Test {
    NullApp app;
    hit::HitRegions regions;
    InlineExecutor executor;
    Dispatcher dispatcher{fixtureTable(), {app, regions}, executor};
    void SetUp() override { gRuns = 0; }

    // The single answer of a call, or nullopt when the name is not a command.
    std::optional<Answer> call(std::string_view name, const Json& args)
    {
        std::optional<Answer> answer;
        int replies = 0;
        if (!dispatcher.dispatch(name, args, [&](const Answer& a) {
                answer = a;
                ++replies;
            }))
            return std::nullopt;
        EXPECT_EQ(replies, 1);
        return answer;
    }
};

TEST_F(Fixture, OnlyExactNamesAreCommands)
{
    const char* nearMisses[] = {"DO_TEXT", "Do_text", "do_text ", " do_text", "do_tex", "do_textx", "do", ""};
    for (const char* name : nearMisses) EXPECT_FALSE(call(name, {{"text", "a"}})) << "'" << name << "'";
    EXPECT_EQ(gRuns, 0);
    EXPECT_TRUE(call("do_text", {{"text", "a"}}));
}

TEST_F(Fixture, BadArgumentsAreRefusedBeforeTheCommandRuns)
{
    struct Case {
        const char* name;
        Json args;
        const char* expected;
    } cases[] = {
        {"do_text", Json::object(), "Argument « text » manquant pour la commande « do_text »."},
        {"do_text", {{"text", 42}}, "Argument « text » invalide pour la commande « do_text » : un texte est attendu."},
        {"do_text", {{"text", nullptr}}, "Argument « text » invalide pour la commande « do_text » : un texte est attendu."},
        {"do_optional", {{"maybe", Json::array()}},
         "Argument « maybe » invalide pour la commande « do_optional » : un texte ou null est attendu."},
        {"do_body", {{"body", 1}}, "Argument « text » manquant pour la commande « do_body »."},
    };
    for (const Case& c : cases) {
        auto answer = call(c.name, c.args);
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->ok());
        EXPECT_EQ(answer->error(), c.expected);
    }
    EXPECT_EQ(gRuns, 0);
}

TEST_F(Fixture, NullableArgumentsAcceptNullObjectsAndAbsence)
{
    for (const Json& body : {Json(nullptr), Json{{"a", 1}}, Json::array({1, 2})}) {
        auto answer = call("do_body", {{"text", "t"}, {"body", body}, {"extra", "ignored"}});
        ASSERT_TRUE(answer && answer->ok());
        EXPECT_EQ(gLastArgs["body"], body);
    }
    auto absent = call("do_optional", Json::object());
    ASSERT_TRUE(absent && absent->ok());
    EXPECT_TRUE(gLastArgs["maybe"].is_null());
    EXPECT_EQ(gRuns, 4);
}

TEST_F(Fixture, ErrorTextsArriveUnchanged)
{
    auto answer = call("do_fail", Json::object());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->envelope(), (Json{{"ok", false}, {"error", "UNAUTHENTICATED"}}));
}

// A pool whose tasks wait for a gate, so the test decides the order in which they finish.
class GatedExecutor final : public Executor {
public:
    void runInBackground(std::function<void()> work) override
    {
        threads_.emplace_back([this, work = std::move(work)] { work(); });
    }
    void runOnMain(std::function<void()> work) override
    {
        std::lock_guard lock(mutex_);
        work();
    }
    ~GatedExecutor() override
    {
        for (auto& t : threads_) t.join();
    }

private:
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

std::mutex gGateMutex;
std::condition_variable gGate;
std::string gReleased;

Answer waitForRelease(const CommandArgs& args, CommandContext&)
{
    const std::string id = args.text("id");
    std::unique_lock lock(gGateMutex);
    gGate.wait(lock, [&] { return gReleased.find(id) != std::string::npos; });
    return Answer::value(Json{{"id", id}});
}

TEST(DispatcherConcurrency, OverlappingBackgroundCallsGetTheirOwnAnswers)
{
    static const std::vector<CommandSpec> table = {
        {"slow", {{"id", ArgKind::Text}}, RunOn::Background, &waitForRelease}};
    NullApp app;
    hit::HitRegions regions;
    std::mutex answersMutex;
    std::condition_variable answered;
    std::vector<std::pair<std::string, std::string>> answers; // (asked, answered)
    {
        GatedExecutor executor;
        Dispatcher dispatcher(table, {app, regions}, executor);
        for (const char* id : {"first", "second"}) {
            dispatcher.dispatch("slow", {{"id", id}}, [&, asked = std::string(id)](const Answer& a) {
                std::lock_guard lock(answersMutex);
                answers.emplace_back(asked, a.value()["id"].get<std::string>());
                answered.notify_all();
            });
        }
        auto release = [&](const char* id) {
            {
                std::lock_guard lock(gGateMutex);
                gReleased += id;
            }
            gGate.notify_all();
        };
        release("second"); // the later call finishes first
        {
            std::unique_lock lock(answersMutex);
            answered.wait(lock, [&] { return answers.size() == 1; });
        }
        release("first");
    }
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], std::make_pair(std::string("second"), std::string("second")));
    EXPECT_EQ(answers[1], std::make_pair(std::string("first"), std::string("first")));
}

// Runs background work only when the test says so, as a busy pool would.
class QueueingExecutor final : public Executor {
public:
    void runInBackground(std::function<void()> work) override { queued.push_back(std::move(work)); }
    void runOnMain(std::function<void()> work) override { work(); }
    std::vector<std::function<void()>> queued;
};

std::chrono::steady_clock::time_point gSeenCalledAt;
Answer noteCallTime(const CommandArgs&, CommandContext& context)
{
    gSeenCalledAt = context.calledAt;
    return Answer::value(nullptr);
}

AnswerLater gLaterAnswer;
void answerLater(const CommandArgs&, CommandContext&, AnswerLater answer) { gLaterAnswer = std::move(answer); }

TEST(DispatcherTiming, ACommandsTimeCountsFromItsCallNotFromWhenAThreadTookIt)
{
    static const std::vector<CommandSpec> table = {{"timed", {}, RunOn::Background, &noteCallTime}};
    NullApp app;
    hit::HitRegions regions;
    QueueingExecutor executor;
    Dispatcher dispatcher(table, {app, regions}, executor);
    const auto before = std::chrono::steady_clock::now();
    dispatcher.dispatch("timed", Json::object(), [](const Answer&) {});
    const auto dispatched = std::chrono::steady_clock::now();
    ASSERT_EQ(executor.queued.size(), 1u);
    executor.queued[0]();
    EXPECT_GE(gSeenCalledAt, before);
    EXPECT_LE(gSeenCalledAt, dispatched);
}

TEST(DispatcherTiming, ACommandThatAnswersLaterAnswersOnceWhenItKnows)
{
    static const std::vector<CommandSpec> table = {{"later", {{"path", ArgKind::Text}}, RunOn::Main, &answerLater}};
    NullApp app;
    hit::HitRegions regions;
    InlineExecutor executor;
    Dispatcher dispatcher(table, {app, regions}, executor);
    std::vector<Answer> answers;
    ASSERT_TRUE(dispatcher.dispatch("later", {{"path", "/x"}}, [&](const Answer& a) { answers.push_back(a); }));
    EXPECT_TRUE(answers.empty());
    gLaterAnswer(Answer::error("Fichier introuvable."));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].error(), "Fichier introuvable.");

    // A refused argument still answers at once, without running the command.
    gLaterAnswer = nullptr;
    ASSERT_TRUE(dispatcher.dispatch("later", Json::object(), [&](const Answer& a) { answers.push_back(a); }));
    EXPECT_EQ(answers.size(), 2u);
    EXPECT_FALSE(gLaterAnswer);
}

TEST(ProgramCommands, QuitAndHitRegionsWorkThroughTheRealTable)
{
    NullApp app;
    hit::HitRegions regions;
    InlineExecutor executor;
    Dispatcher dispatcher(programCommands(), {app, regions}, executor);
    std::optional<Answer> answer;
    auto keep = [&](const Answer& a) { answer = a; };

    Json list = Json::array();
    for (int i = 0; i < 70; ++i) list.push_back({{"x", i}, {"y", 0}, {"w", 10}, {"h", 10}});
    list.insert(list.begin(), Json{{"x", 0}, {"y", 0}, {"w", 0}, {"h", 5}});
    list.insert(list.begin(), Json{{"x", 0}, {"y", 0}, {"w", 5}, {"h", -1}});
    ASSERT_TRUE(dispatcher.dispatch("set_hit_regions", {{"regions", list}}, keep));
    ASSERT_TRUE(answer && answer->ok());
    EXPECT_TRUE(answer->value().is_null());
    auto stored = regions.copy();
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 64u);
    EXPECT_EQ(stored->front().x, 0);
    EXPECT_EQ(stored->back().x, 63);

    ASSERT_TRUE(dispatcher.dispatch("set_hit_regions", {{"regions", {{{"x", 1}, {"y", 2}, {"w", "3"}, {"h", 4}}}}}, keep));
    EXPECT_FALSE(answer->ok()) << "a region with a text width is refused by the bridge";
    EXPECT_EQ(regions.copy()->size(), 64u) << "a refused call leaves the store as it was";

    ASSERT_TRUE(dispatcher.dispatch("quit", Json::object(), keep));
    EXPECT_TRUE(answer->ok());
    EXPECT_TRUE(app.exitRequested);

    // The real table's argument kinds: a null or object body and a null appearance pass extraction.
    Json extracted;
    const CommandSpec* request = dispatcher.find("api_request");
    ASSERT_TRUE(request);
    for (const Json& body : {Json(nullptr), Json{{"content", "Salut"}}})
        EXPECT_FALSE(checkArguments(*request, {{"method", "POST"}, {"path", "/api/v1/x"}, {"body", body}}, extracted));
    EXPECT_FALSE(checkArguments(*dispatcher.find("speak"), {{"messageUuid", "u"}, {"appearance", nullptr}}, extracted));
    EXPECT_TRUE(checkArguments(*dispatcher.find("speak"), {{"messageUuid", "u"}, {"appearance", 3}}, extracted));

    ASSERT_TRUE(dispatcher.dispatch("pair", {{"code", "REVERI-AAAA-BBBB"}}, keep));
    EXPECT_EQ(answer->error(), "Argument « deviceName » manquant pour la commande « pair ».");
}

} // namespace
} // namespace reveri
