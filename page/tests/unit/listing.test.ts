import { describe, expect, it } from "vitest";
import {
  conversationDetails, conversationTitle, conversationsPath, emptyListText, filterOptions, formatDate, settleFilter,
  visibleConversations,
} from "../../src/conversation/listing";
import type { Conversation, Folder } from "../../src/shell/api";

const TZ = "Europe/Paris";

function conversation(fields: Partial<Conversation> = {}): Conversation {
  return {
    uuid: "c1", title: null, appearance: "didi", folder: null, archived_at: null,
    created_at: "2026-03-02T08:05:00Z", last_message_at: null, ...fields,
  };
}

describe("dates", () => {
  it.each([
    ["2026-03-02T08:05:00Z", /^2 mars,? (à )?09:05$/],
    ["2026-12-24T22:30:00Z", /^24 déc\.,? (à )?23:30$/],
    ["not a date", /^$/],
    [null, /^$/],
  ])("%s → %s", (value, shape) => {
    expect(formatDate(value, TZ)).toMatch(shape);
  });
});

describe("rows", () => {
  it.each([
    [{ title: "  Vacances  " }, "Vacances"],
    [{ title: "   " }, `Conversation du ${formatDate("2026-03-02T08:05:00Z", TZ)}`],
    [{ title: null, created_at: undefined as unknown as string, last_message_at: "2026-03-05T10:00:00Z" },
      `Conversation du ${formatDate("2026-03-05T10:00:00Z", TZ)}`],
  ])("title of %j is %s", (fields, title) => {
    expect(conversationTitle(conversation(fields), TZ)).toBe(title);
  });

  it.each([
    [{}, "0 message"],
    [{ message_count: 1 }, "1 message"],
    [{ message_count: 2 }, "2 messages"],
    [{ message_count: 3, archived_at: "2026-03-03T00:00:00Z" }, "3 messages · archivée"],
    [{ message_count: 4, last_message_at: "2026-03-02T08:05:00Z" }, `4 messages · ${formatDate("2026-03-02T08:05:00Z", TZ)}`],
    [{ message_count: 4, last_message_at: "garbage", archived_at: "x" }, "4 messages · archivée"],
  ])("details of %j: %s", (fields, text) => {
    expect(conversationDetails(conversation(fields), TZ)).toBe(text);
  });

  it("archived rows are listed only on request, with the matching empty text", () => {
    const list = [conversation({ uuid: "a", archived_at: "2026-03-03T00:00:00Z" }), conversation({ uuid: "b" })];
    expect(visibleConversations(list, false).map((c) => c.uuid)).toEqual(["b"]);
    expect(visibleConversations(list, true).map((c) => c.uuid)).toEqual(["a", "b"]);
    expect(emptyListText(false)).toBe("Aucune conversation active. Créez-en une !");
    expect(emptyListText(true)).toBe("Aucune conversation.");
  });
});

describe("folder filter", () => {
  const folders: Folder[] = [
    { uuid: "f1", name: "École", conversation_count: 2 },
    { uuid: "f2", name: "Vacances", conversation_count: 0 },
  ];

  it("lists every conversation, those without folder, then each folder with its count", () => {
    expect(filterOptions(folders).map((o) => `${o.value}=${o.text}`)).toEqual([
      "all=Toutes les conversations", "none=Sans dossier", "f1=École (2)", "f2=Vacances (0)",
    ]);
  });

  it.each([
    ["all", "all"], ["none", "none"], ["f2", "f2"], ["deleted-elsewhere", "all"],
  ])("filter %s settles on %s", (filter, settled) => {
    expect(settleFilter(filter, folders)).toBe(settled);
  });

  it.each([
    ["all", "didi", "/api/v1/conversations?appearance=didi"],
    ["none", "ruzo", "/api/v1/conversations?folder=none&appearance=ruzo"],
    ["f 1", "didi", "/api/v1/conversations?folder=f%201&appearance=didi"],
    ["all", null, "/api/v1/conversations"],
  ])("filter %s, appearance %s → %s", (filter, appearance, path) => {
    expect(conversationsPath(filter, appearance)).toBe(path);
  });
});
