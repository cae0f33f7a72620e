// Runs generated and hand-picked inputs through our URL parser (the driver
// given as argument) and through Node's WHATWG URL, and reports every input
// on which they disagree about acceptance, scheme, host, credentials, query,
// fragment or the serialization.
import { spawnSync } from 'node:child_process';

const driver = process.argv[2];
if (!driver) {
  console.error('usage: node url_differential.mjs URL_DRIVER');
  process.exit(2);
}

// Deterministic generator (mulberry32) so a failure reproduces.
let seed = 0x5eed1234;
function random() {
  seed |= 0; seed = (seed + 0x6d2b79f5) | 0;
  let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const pick = (list) => list[Math.floor(random() * list.length)];

const schemes = ['http', 'https', 'HTTPS', 'hTtP', 'ftp', 'file', 'ws', 'wss', 'foo', 'mailto', 'a+b-c.d', '1x', ''];
const separators = [':', '://', ':/', ':\\\\', ':///', ':\\/', '://\t/', ''];
const userinfos = ['', '', '', 'user@', 'u:p@', ':@', '@', 'a@b@', ':pw@', 'us%40er@', 'é:ü@', 'a b@'];
const hosts = [
  'example.com', 'EXAMPLE.com', 'localhost', 'LOCALHOST', '127.0.0.1', '0x7f.1', '0177.0.0.1', '0x7F000001',
  '2130706433', '4294967295', '4294967296', '1.2.3', '1.2.3.4.5', '999.1.1.1', '1.2.3.4.', '1..2', '0x', '1.0x',
  '09.1', '08', '0x100000000', '[::1]', '[::ffff:1.2.3.4]', '[1:2:3:4:5:6:7:8]', '[::]', '[1::]', '[:1]',
  '[1:0:0:2:0:0:0:3]', '[0:0:1:0:0:1:0:0]', '[::1.2.3]', '[1:2:3:4:5:6:7:8:9]', '[g::]', '[::1', 'faß.de',
  'bücher.example', 'xn--bcher-kva.example', 'xn--', 'xn--a.com', 'ex%41mple.com', 'a..b', 'a b', 'a%20b', '日本.jp',
  'ＥＸＡＭＰＬＥ.com', 'a\u200db.com', 'a\u00adb.com', '%zz', 'a%', 'a<b', 'a^b', 'a|b', 'a_b', 'a*b', 'é.com',
  'ß', 'Ⅸ.com', 'a。b', '\u0661\u0662.com', 'a\u0661.com', '-a-.com', 'ab--c.com', '', '.', 'a.b.c.d.e',
];
const ports = ['', '', '', ':80', ':443', ':8080', ':', ':65535', ':65536', ':0', ':007', ':0x1', ':99999999999', ':1a'];
const paths = [
  '', '/', '/a/../b', '/./x', '\\a\\b', '/%2e%2E/', '/a%2e/', '/a b', '/ü', '/a/b/..', '/..', '/a/.',
  '/C|/x', '/C:/../x', '/{}`"<>', '/^', '/%00', '/%zz', '/é?é#é',
];
const tails = ['', '', '?', '#', '?q=1&r=é', '#frag ment', '?a#b', "?'\"<>`", '#"<>`', '?#', '#?'];
const noise = ['\t', '\n', '\r', ' ', '\\', '/', '@', ':', '#', '?', '[', ']', '%', '.', 'é', '\u3000', '\u0000', '\u007f'];

function generate() {
  let s = pick(schemes) + pick(separators) + pick(userinfos) + pick(hosts) + pick(ports) + pick(paths) + pick(tails);
  const mutations = Math.floor(random() * 3);
  for (let m = 0; m < mutations; m++) {
    const at = Math.floor(random() * (s.length + 1));
    const kind = random();
    if (kind < 0.6) s = s.slice(0, at) + pick(noise) + s.slice(at);
    else if (kind < 0.8) s = s.slice(0, at) + s.slice(at + 1);
    else s = pick([' ', '\t', '\u0001', '']) + s + pick([' ', '\n', '\u001f', '']);
  }
  return s;
}

const handPicked = [
  'https://example.com', 'http://localhost:8000', 'http://[::1]:3000', 'HTTPS://MyServer/prefix',
  'https://user:pass@host', 'https://:pass@host', 'https://host?', 'https://host#', 'mailto:someone', 'not a url',
  'http:\\\\example.com\\a', 'https:example.com', 'https:/example.com', 'http://exa\tmple.com', 'http://ex\nample.com/',
  'http://0x7f.0.0.1/', 'http://1.2.3.4.5/', 'http://4294967296/', 'http://0xffffffff/', 'http://[::ffff:127.0.0.1]/',
  'file:///C|/x', 'file://localhost/x', 'file://host/C|/x', 'file:C:/x/../..', 'foo://h:99/p', 'foo:/p', 'foo:///p',
  'foo://', 'http://a@b@c/', 'http://%41.com/', 'http://xn--mnchen-3ya.de/', 'http://münchen.de/', 'http://ab--c/',
  'http://a.b./', 'sc://ñ/', 'sc://a b/', 'sc://%/', 'sc://[::1]/', 'sc://@/', 'http://@/', 'http://:@h/', 'ws://h:80/',
  'wss://h:443/', 'ftp://h:21/', 'ftp://h:22/', 'http://h:/', 'non-special://test:@test/x', 'a:\t foo.com',
  'http://f:b/c', 'http://f: /c', 'http://f:fifty-two/c', 'http://[1:0::]', 'http://[0:0:0:0:0:0:13.1.68.3]',
];

const inputs = [...handPicked];
while (inputs.length < 4000) inputs.push(generate());

const run = spawnSync(driver, [], { input: inputs.map((s) => JSON.stringify(s)).join('\n') + '\n', maxBuffer: 1 << 28 });
if (run.status !== 0) {
  console.error('driver failed', run.status, String(run.stderr));
  process.exit(1);
}
const ours = String(run.stdout).trim().split('\n').map((l) => JSON.parse(l));

function node(input) {
  let u;
  try {
    u = new URL(input);
  } catch {
    return { ok: false };
  }
  const beforeFragment = u.href.split('#')[0];
  return {
    ok: true,
    href: u.href,
    scheme: u.protocol.slice(0, -1),
    credentials: u.username !== '' || u.password !== '',
    query: beforeFragment.includes('?'),
    fragment: u.href.includes('#'),
    // Node gives "" for both a missing and an empty host; the serialization tells them apart.
    host: u.href.startsWith(u.protocol + '//') ? u.hostname : null,
  };
}

// Where Node 20's parser (ada) departs from the standard, checked by hand:
// - it does not apply the RFC 5893 Bidi rule of UTS #46 CheckBidi to labels with
//   Arabic-Indic digits (bidi class AN), which ICU rejects ("a\u0661.com");
// - for a non-special URL with a host, "/.." as the first segment leaves an empty
//   path instead of the empty segment the path state appends ("foo://h/.." is "foo://h/").
function knownDivergence(input, expected, actual, differing) {
  if (/[\u0660-\u0669]/.test(input) && expected.ok && !actual.ok) return true;
  return differing.length === 1 && differing[0] === 'href' &&
    actual.href.replace(/\/(?=[#?]|$)/, '') === expected.href;
}

let mismatches = 0;
let known = 0;
for (let i = 0; i < inputs.length; i++) {
  const expected = node(inputs[i]);
  const actual = ours[i];
  const fields = ['ok', 'scheme', 'host', 'credentials', 'query', 'fragment', 'href'];
  const differing = fields.filter((f) => JSON.stringify(expected[f]) !== JSON.stringify(actual[f]));
  if (differing.length && knownDivergence(inputs[i], expected, actual, differing)) {
    known++;
  } else if (differing.length) {
    mismatches++;
    if (mismatches <= 30)
      console.log(`input ${JSON.stringify(inputs[i])}: ${differing.map((f) => `${f} node=${JSON.stringify(expected[f])} ours=${JSON.stringify(actual[f])}`).join('; ')}`);
  }
}
const accepted = ours.filter((o) => o.ok).length;
console.log(`${inputs.length} inputs (${accepted} accepted by our parser), ${mismatches} mismatches, ${known} known Node 20 divergences`);
process.exit(mismatches ? 1 : 0);
