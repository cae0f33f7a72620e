// Messages of a conversation, the companion's replies, reading them aloud and
// transcribing what the child said.
#include "replies.hpp"
#include "routes.hpp"
#include "speech.hpp"
#include "transcript.hpp"

#include <chrono>
#include <regex>

namespace reveri {

using nlohmann::json;

namespace {

// Stores what the child writes together with an assistant row to be filled in, and serves those
// rows as JSON, as speech, or from a recording. post_message commits both rows, then produce_reply
// queues the assistant's id and later passes the row to answer_posted; retry_message sends a
// failed row down the same path. The messages table is the state shared with the workers: a reply
// starts as 'processing', and its status decides whether it can be retried or read aloud. A row
// has to be committed before its id is queued. Speech and transcription do their work within the
// request and queue nothing.
constexpr std::size_t kAudioBodyLimit = 16 * 1024 * 1024;

// message_json reads these columns by position, so the order here and its indexes 0 to 6 must
// change together. New columns belong at the end.
const char* kMessageCols = "uuid, role, content, status, actions, created_at, client_uuid, id";

// Reads the row the statement stands on, so the caller must have had a true step() first.
json message_json(const Stmt& s) {
    // Parsing is told not to throw: malformed text gives a discarded value, which is not an array.
    // NULL, broken text and any other JSON type therefore all end as an empty list.
    json actions = json::parse(s.opt_text(4).value_or("[]"), nullptr, false);
    if (!actions.is_array()) actions = json::array();
    json m = {{"uuid", s.text(0)},      {"role", s.text(1)},
              {"content", s.text(2)},   {"status", s.text(3)},
              {"actions", actions},     {"created_at", iso_utc(s.i64(5))}};
    // Only present where the row has one; the assistant rows inserted below are stored without it.
    if (!s.null(6)) m["client_uuid"] = s.text(6);
    return m;
}

// There is no account check here: pass only ids that came from a query limited to the caller's
// account, or from a row just inserted for it.
json message_by_id(Database& db, std::int64_t id) {
    auto s = db.prepare(std::string("SELECT ") + kMessageCols + " FROM messages WHERE id = ?");
    s.bind(id);
    if (!s.step()) not_found();
    return message_json(s);
}

// Queues the reply and hands `then` the assistant message: as queued when the server
// answers without waiting (a worker may finish it at once), else once the reply is done
// or reply_wait_ms has passed, whichever comes first. The request holds no thread while
// it waits, so a reply ready in time is answered inline however many requests wait.
void produce_reply(Ctx& c, std::int64_t id, std::function<void(Ctx&, json)> then) {
    // Read before anything is queued, so a missing row ends in a 404 with no work started.
    json queued = message_by_id(c.db(), id);
    Replies& replies = c.app.replies;
    if (c.cfg().reply_wait_ms <= 0) {
        replies.enqueue(id);
        then(c, std::move(queued));
        return;
    }
    // Queueing happens inside the arm callback because the wake exists only there; queued earlier,
    // a fast reply could finish with nothing to wake. The continuation reads the row again, since
    // `queued` is outdated by then, and after a timeout it may still be 'processing'. It captures
    // the id by value and uses the context it is given, as this call has returned by that time.
    c.wait_then(
        std::chrono::milliseconds(c.cfg().reply_wait_ms),
        [&replies, id](http::Exchange::Wake wake) { replies.enqueue(id, std::move(wake)); },
        [id, then = std::move(then)](Ctx& c) { then(c, message_by_id(c.db(), id)); });
}

void list_messages(Ctx& c) {
    std::int64_t id = conversation_id(c.db(), c.account.id, c.param(1));
    Paging p = parse_paging(c.query("page"), c.query("per_page"), 50, 100);
    // Ordering by id puts a user message before its reply, because post_message inserts them in
    // that order. One row beyond the page is fetched, so a page of 50 reads up to 51.
    auto s = c.db().prepare(std::string("SELECT ") + kMessageCols +
                            " FROM messages WHERE conversation_id = ? ORDER BY id LIMIT ? OFFSET ?");
    s.bind(id, p.per_page + 1, p.offset());
    json items = json::array();
    while (s.step()) items.push_back(message_json(s));
    send_rows(c, std::move(items), p);
}

void answer_posted(Ctx& c, const json& user_message, json assistant_message, std::int64_t assistant_id, bool created,
                   bool safety, const json& candidate) {
    {
        // Read again: the output guard raises the notice when it replaces a reply.
        auto s = c.db().prepare("SELECT safety_notice FROM messages WHERE reply_id = ?");
        // reply_id is set on the user's row, so this finds the message that the assistant row
        // answers. Without a match the value passed in stands.
        s.bind(assistant_id);
        if (s.step()) safety = s.i64(0) != 0;
    }
    json data = {{"user_message", user_message},
                 {"assistant_message", std::move(assistant_message)},
                 {"safety_notice", safety}};
    // Present only on the post that created the candidate; a resend of the same message answers
    // without it.
    if (!candidate.is_null()) data["memory_candidate"] = candidate;
    send(c, created ? 201 : 200, data);
}

void post_message(Ctx& c) {
    auto& db = c.db();
    const LifeConfig& life_cfg = c.cfg().life;
    std::int64_t conv = conversation_id(db, c.account.id, c.param(1));
    const json& b = object_body(c);
    std::string content = text_field(b, "content", 4000, "Le message");
    if (!b.contains("client_uuid") || !b["client_uuid"].is_string() || !is_uuid(b["client_uuid"].get<std::string>()))
        invalid("client_uuid doit être un UUID.");
    std::string client_uuid = b["client_uuid"].get<std::string>();
    // Stored and looked up in lower case, so a resend that differs only in letter case finds the
    // same row. The cast to unsigned char is needed because tolower is undefined for negative
    // values.
    for (char& ch : client_uuid) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    Emotion emotion = parse_emotion(b.contains("emotion") ? b["emotion"] : json(nullptr));
    auto appearance = appearance_field(b);

    std::int64_t assistant_id = 0;
    bool created = false;
    bool safety = false;
    json user_message, assistant_message, candidate = nullptr;
    // The lookup and the inserts form one transaction: a message sent twice at once is stored once.
    Transaction tx(db, c.account.id);
    {
        // Searched over the whole account, not just this conversation: an id already used
        // elsewhere gives a 409 instead of an answer from the wrong conversation.
        auto s = db.prepare("SELECT id, conversation_id, reply_id, safety_notice FROM messages WHERE account_id = ? AND client_uuid = ?");
        s.bind(c.account.id, client_uuid);
        if (s.step()) {
            if (s.i64(1) != conv) fail(409, "CONFLICT", "Ce client_uuid a déjà servi pour un autre message.");
            assistant_id = s.i64(2);
            safety = s.i64(3) != 0;
            user_message = message_by_id(db, s.i64(0));
        }
    }
    // A resend writes nothing and queues nothing. It answers with the stored user message,
    // whatever content came this time, and with the reply in its present state, which may still be
    // 'processing'.
    if (assistant_id) {
        tx.commit();
        assistant_message = message_by_id(db, assistant_id);
    } else {
        created = true;
        // Any one of the three signals raises the notice. It is stored on the user's row, where
        // answer_posted reads it again.
        safety = mentions_crisis(content) || emotion.support_level == "danger" || emotion.emotion == "crisis";
        std::string user_uuid = new_uuid();
        db.prepare("INSERT INTO messages(uuid, conversation_id, account_id, role, content, status, emotion, appearance, "
                   "client_uuid, safety_notice, created_at, updated_at) VALUES(?, ?, ?, 'user', ?, 'completed', ?, ?, ?, ?, ?, ?)")
            .bind(user_uuid, conv, c.account.id, content, emotion_json(emotion).dump(), appearance, client_uuid, safety,
                  c.now, c.now)
            .run();
        // Taken before the next insert, which changes what last_id() returns.
        std::int64_t user_id = db.last_id();
        // Leased to this instance, which produces it at once; another one takes it only if this one dies.
        db.prepare("INSERT INTO messages(uuid, conversation_id, account_id, role, content, status, appearance, created_at, "
                   "updated_at, lease_owner, lease_until) VALUES(?, ?, ?, 'assistant', '', 'processing', ?, ?, ?, ?, ?)")
            .bind(new_uuid(), conv, c.account.id, appearance, c.now, c.now, c.app.replies.instance(),
                  c.app.replies.lease_until())
            .run();
        assistant_id = db.last_id();
        // The link needs a second step because the assistant's id does not exist when the user's
        // row is inserted. Both the resend lookup above and answer_posted depend on it.
        db.prepare("UPDATE messages SET reply_id = ? WHERE id = ?").bind(assistant_id, user_id).run();
        // COALESCE gives the conversation a title only if it has none. A message of 60 characters
        // becomes the title whole; one of 61 is cut to 59 plus the ellipsis, so 60 again.
        // `touched` becomes one more than the highest value in the table.
        db.prepare("UPDATE conversations SET last_message_at = ?, title = COALESCE(title, ?), "
                   "touched = (SELECT MAX(touched) + 1 FROM conversations) WHERE id = ?")
            .bind(c.now, utf8_length(content) > 60 ? utf8_truncate(content, 59) + "…" : content, conv)
            .run();
        if (appearance)
            db.prepare("UPDATE accounts SET appearance = ? WHERE id = ?").bind(*appearance, c.account.id).run();

        if (auto fact = understand(content).memory_candidate) {
            // A fact whose exact text is already a candidate or a memory of this account is not
            // proposed again.
            auto dup = db.prepare("SELECT 1 FROM memory_candidates WHERE account_id = ?1 AND content = ?2 "
                                  "UNION SELECT 1 FROM memories WHERE account_id = ?1 AND content = ?2");
            dup.bind(c.account.id, *fact);
            if (!dup.step()) {
                std::string cu = new_uuid();
                db.prepare("INSERT INTO memory_candidates(uuid, account_id, content, created_at) VALUES(?, ?, ?, ?)")
                    .bind(cu, c.account.id, *fact, c.now)
                    .run();
                candidate = {{"uuid", cu}, {"content", *fact}};
            }
        }
        // Inside the same transaction and only in the branch for a new message, so a resend does
        // not count as another talk.
        LifeState life = c.store().load_life(c.account.id, c.now, life_cfg);
        record_talk(life, c.now, life_cfg);
        c.store().save_life(c.account.id, life);
        // Committed before queueing: a worker on another connection could not see the rows
        // otherwise, and the transaction must not stay open while the request waits.
        tx.commit();
        user_message = message_by_id(db, user_id);
        // Everything is captured by value, because post_message may have returned long before this
        // runs. The inner c is the context handed to the continuation, not the outer one.
        produce_reply(c, assistant_id, [user_message, assistant_id, created, safety, candidate](Ctx& c, json reply) {
            answer_posted(c, user_message, std::move(reply), assistant_id, created, safety, candidate);
        });
        return;
    }
    answer_posted(c, user_message, assistant_message, assistant_id, created, safety, candidate);
}

void get_message(Ctx& c) {
    // The account is part of the condition, so another account's message gives the same 404 as an
    // unknown uuid.
    auto s = c.db().prepare(std::string("SELECT ") + kMessageCols + " FROM messages WHERE uuid = ? AND account_id = ?");
    s.bind(c.param(1), c.account.id);
    if (!s.step()) not_found();
    send(c, 200, message_json(s));
}

void retry_message(Ctx& c) {
    auto& db = c.db();
    std::int64_t id = 0;
    std::string status;
    {
        auto s = db.prepare("SELECT id, role, status FROM messages WHERE uuid = ? AND account_id = ?");
        s.bind(c.param(1), c.account.id);
        // A user's message is answered like a missing one: only replies can be retried.
        if (!s.step() || s.text(1) != "assistant") not_found();
        id = s.i64(0);
        status = s.text(2);
    }
    // A completed reply is answered as it is: the page's retry ends with the message it waited for.
    if (status == "failed") {
        // The status is tested again in the update itself, which makes check and change one step
        // without a transaction. The old content and actions are cleared, so nothing of the failed
        // reply shows while the new one is made.
        db.prepare("UPDATE messages SET status = 'processing', content = '', actions = NULL, updated_at = ?, "
                   "lease_owner = ?, lease_until = ? WHERE id = ? AND status = 'failed'")
            .bind(c.now, c.app.replies.instance(), c.app.replies.lease_until(), id)
            .run();
        // Two retries at once start the reply once; the other answers with the reply in progress.
        if (db.changes() > 0)
            return produce_reply(c, id, [](Ctx& c, json reply) { send(c, 200, {{"assistant_message", reply}}); });
    }
    send(c, 200, {{"assistant_message", message_by_id(db, id)}});
}

void speech(Ctx& c) {
    auto& db = c.db();
    const Config& cfg = c.cfg();
    std::int64_t id = 0;
    std::string content, status, role;
    std::optional<std::string> conv_appearance;
    {
        auto s = db.prepare("SELECT m.id, m.content, m.status, m.role, c.appearance FROM messages m "
                            "JOIN conversations c ON c.id = m.conversation_id WHERE m.uuid = ? AND m.account_id = ?");
        s.bind(c.param(1), c.account.id);
        if (!s.step()) not_found();
        id = s.i64(0);
        content = s.text(1);
        status = s.text(2);
        role = s.text(3);
        conv_appearance = s.opt_text(4);
    }
    if (role != "assistant") invalid("Seules les réponses du compagnon peuvent être lues.");
    // Checked before the cache is consulted. A completed reply can still be refused, when
    // speakable_text leaves nothing of it.
    if (status != "completed" || speakable_text(content).empty())
        fail(409, "NOT_READY", "Cette réponse n’a rien à lire pour le moment.");
    // The request's appearance comes first, then the conversation's, then the default.
    std::string appearance = appearance_field(c.body).value_or(conv_appearance.value_or("didi"));
    std::string voice = voice_for(cfg, appearance);
    {
        // The key is the voice, not the appearance, so appearances that share a voice share the
        // recording. A hit is sent as raw audio, not through send(), which answers in JSON.
        auto s = db.prepare("SELECT audio FROM speech_cache WHERE message_id = ? AND voice = ?");
        s.bind(id, voice);
        if (s.step()) {
            c.res.status = 200;
            c.res.set_content(s.blob(0), "audio/mpeg");
            return;
        }
    }
    // The text is cut to 2000 characters after speakable_text has reduced it, so what is not
    // spoken does not use up the limit.
    SpeechResult r = synthesize_speech(cfg.espeak, cfg.lame, voice, utf8_truncate(speakable_text(content), 2000), c.app.tmp_dir);
    if (!r.ok) {
        log_event("warning", "speech synthesis failed", {{"voice", voice}});
        fail(503, "SPEECH_UNAVAILABLE", "La synthèse vocale est indisponible pour le moment.");
    }
    // Two requests may both miss the cache and synthesize; the later one then replaces the row
    // instead of failing on the duplicate key.
    db.prepare("INSERT INTO speech_cache(message_id, voice, audio) VALUES(?, ?, ?) "
               "ON CONFLICT(message_id, voice) DO UPDATE SET audio = excluded.audio")
        .bind(id, voice, Blob{r.mp3})
        .run();
    c.res.status = 200;
    c.res.set_content(r.mp3, "audio/mpeg");
}

void transcription(Ctx& c) {
    const json& b = object_body(c);
    const Config& cfg = c.cfg();
    // Tested first, so a server without a transcription command does not decode the recording for
    // nothing.
    if (cfg.transcription_command.empty())
        fail(501, "TRANSCRIPTION_UNAVAILABLE",
             "La transcription vocale n’est pas disponible sur ce serveur : écris ton message à la place.");
    if (!b.contains("audio") || !b["audio"].is_string()) invalid("L’enregistrement est requis.");
    // Base64 spends 4 characters on 3 bytes, so the 16 MiB body limit leaves room for a little
    // under 12 MiB of audio.
    auto audio = base64_decode(b["audio"].get<std::string>());
    if (!audio || audio->empty()) invalid("L’enregistrement n’est pas un Base64 valide.");
    std::string mime = b.contains("mime") && b["mime"].is_string() ? b["mime"].get<std::string>() : "";
    // Drops parameters: "audio/webm;codecs=opus" becomes "audio/webm". Without a semicolon find()
    // returns npos and the whole string is kept.
    mime = mime.substr(0, mime.find(';'));
    static const std::regex mime_re("^[a-z]+/[a-z0-9.+-]{1,60}$");
    // The type is put into the command's arguments below, so anything outside this narrow form is
    // replaced. Capitals do not match either: "Audio/WEBM" becomes the generic type and gets the
    // ".bin" suffix.
    if (!std::regex_match(mime, mime_re)) mime = "application/octet-stream";
    std::string suffix = mime.find("webm") != std::string::npos  ? ".webm"
                         : mime.find("ogg") != std::string::npos ? ".ogg"
                         : mime.find("wav") != std::string::npos ? ".wav"
                         : mime.find("mp4") != std::string::npos ? ".mp4"
                                                                 : ".bin";
    TempFile file(c.app.tmp_dir, suffix);
    ProcessResult r;
    // If the file cannot be written no process is run, and r reaches the check below as it was
    // constructed.
    if (file.ok() && file.write(*audio)) {
        std::vector<std::string> argv;
        // Each configured entry is copied, so the configuration keeps its placeholders for the
        // next request. An entry stays one argument even if the inserted path contains spaces.
        for (std::string a : cfg.transcription_command) {
            for (auto [from, to] : {std::pair<std::string, std::string>{"{file}", file.path()}, {"{mime}", mime}}) {
                // The search resumes after the inserted text, so a replacement that itself
                // contained the placeholder could not cause an endless loop.
                for (auto pos = a.find(from); pos != std::string::npos; pos = a.find(from, pos + to.size()))
                    a.replace(pos, from.size(), to);
            }
            argv.push_back(a);
        }
        r = run_process(argv, "", cfg.transcription_timeout_seconds);
    }
    // Output that is not UTF-8 counts as a failure too: it would go into a JSON answer, and
    // nlohmann's dump() throws on such text by default.
    if (!r.started || r.exit_code != 0 || !is_valid_utf8(r.out)) {
        log_event("warning", "transcription failed", {{"exit_code", r.exit_code}, {"timed_out", r.timed_out}});
        fail(502, "TRANSCRIPTION_FAILED", "Je n’ai pas réussi à comprendre l’enregistrement. Réessaie ou écris ton message.");
    }
    // Silence is answered as an empty text: the companion then says it heard nothing.
    send(c, 200, {{"text", utf8_truncate(spoken_text(r.out), 4000)}});
}

}  // namespace

void message_routes(Routes& r) {
    // kUuid is the pattern's only capture group, so the handlers read it as param(1); index 0 is
    // the whole match.
    r.push_back({"GET", kV1 + "/conversations/" + kUuid + "/messages", true, list_messages});
    r.push_back({"POST", kV1 + "/conversations/" + kUuid + "/messages", true, post_message});
    r.push_back({"GET", kV1 + "/messages/" + kUuid, true, get_message});
    r.push_back({"POST", kV1 + "/messages/" + kUuid + "/retry", true, retry_message});
    r.push_back({"POST", kV1 + "/messages/" + kUuid + "/speech", true, speech});
    // A recording comes as Base64 in JSON: its own limit, read once the device is known.
    r.push_back({"POST", kV1 + "/transcriptions", true, transcription, kAudioBodyLimit});
}

}  // namespace reveri
