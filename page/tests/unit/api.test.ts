import { afterEach, describe, expect, it } from "vitest";
import { FakeHost, HostError } from "../../src/shell/fake-host";
import { setBridge } from "../../src/shell/host";
import { apiCall, apiPaged } from "../../src/shell/api";

afterEach(() => setBridge(null));

function hostAnswering(answer: (args: Record<string, unknown>) => unknown): FakeHost {
  const host = new FakeHost().on("api_request", answer);
  setBridge(host);
  return host;
}

describe("apiCall", () => {
  it.each([
    ["a data member with a value", { data: { uuid: "c1" } }, { uuid: "c1" }],
    ["a data member that is null", { data: null, meta: 1 }, { data: null, meta: 1 }],
    ["no data member", { uuid: "c2" }, { uuid: "c2" }],
    ["a data member that is false", { data: false }, false],
    ["a bare list", [1, 2], [1, 2]],
    ["null", null, null],
  ])("answers %s", async (_case, answer, expected) => {
    hostAnswering(() => answer);
    await expect(apiCall("GET", "/api/v1/me")).resolves.toEqual(expected);
  });

  it("sends method, path and a null body when there is none, and passes failures unchanged", async () => {
    const host = hostAnswering((args) => {
      if (args.method === "DELETE") throw new HostError("OFFLINE");
      return {};
    });
    await apiCall("POST", "/api/v1/folders", { name: "École" });
    await apiCall("GET", "/api/v1/folders");
    await expect(apiCall("DELETE", "/api/v1/folders/f1")).rejects.toBe("OFFLINE");
    expect(host.calls.map((c) => c.args)).toEqual([
      { method: "POST", path: "/api/v1/folders", body: { name: "École" } },
      { method: "GET", path: "/api/v1/folders", body: null },
      { method: "DELETE", path: "/api/v1/folders/f1", body: null },
    ]);
  });
});

describe("apiPaged", () => {
  it.each([
    ["a given cap", "/api/v1/conversations", 25, 25, "/api/v1/conversations?page=25"],
    ["the default cap", "/api/v1/conversations/c1/messages", undefined, 40, "/api/v1/conversations/c1/messages?page=40"],
    ["a path with a query", "/api/v1/conversations?folder=none&appearance=didi", 3, 3,
      "/api/v1/conversations?folder=none&appearance=didi&page=3"],
  ])("stops at the cap for %s when the server always has more", async (_case, path, cap, pages, lastPath) => {
    const host = hostAnswering((args) => ({ data: [args.path], meta: { has_more: true } }));
    const items = await apiPaged<string>(path, cap);
    expect(host.calls).toHaveLength(pages);
    expect(items).toHaveLength(pages);
    expect(host.calls[0].args).toEqual({ method: "GET", path: `${path}${path.includes("?") ? "&" : "?"}page=1`, body: null });
    expect(items.at(-1)).toBe(lastPath);
  });

  it.each([
    ["has_more false", { data: ["b"], meta: { has_more: false } }],
    ["no meta", { data: ["b"] }],
    ["has_more as text", { data: ["b"], meta: { has_more: "true" } }],
  ])("stops when %s and joins the pages", async (_case, second) => {
    const host = hostAnswering((args) => (args.path === "/x?page=1" ? { data: ["a"], meta: { has_more: true } } : second));
    await expect(apiPaged("/x")).resolves.toEqual(["a", "b"]);
    expect(host.calls).toHaveLength(2);
  });

  it("reads a page without data as empty, and fails whole when one page fails", async () => {
    hostAnswering((args) => (args.path === "/x?page=1" ? { data: null, meta: { has_more: true } } : { data: ["z"] }));
    await expect(apiPaged("/x")).resolves.toEqual(["z"]);
    hostAnswering((args) => {
      if (args.path === "/x?page=2") throw new HostError("TIMEOUT");
      return { data: ["a"], meta: { has_more: true } };
    });
    await expect(apiPaged("/x")).rejects.toBe("TIMEOUT");
  });
});
