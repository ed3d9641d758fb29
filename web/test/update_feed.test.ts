import { test } from "node:test";
import assert from "node:assert/strict";
import { compareVersions, installerFileName, parseFeed } from "../src/lib/update_feed";

test("a feed gives the offered version and where its installer is", () => {
  assert.deepEqual(parseFeed('{"version": "0.2.0", "url": "https://example.org/m-0.2.0.run", "signature": "https://example.org/m-0.2.0.run.sig", "notes": "Faster."}'), {
    version: "0.2.0",
    url: "https://example.org/m-0.2.0.run",
    signature: "https://example.org/m-0.2.0.run.sig",
    notes: "Faster.",
  });
  assert.deepEqual(parseFeed('{"version": "v1.0.0", "url": "http://127.0.0.1:8000/i"}'), { version: "v1.0.0", url: "http://127.0.0.1:8000/i", signature: "", notes: "" });
});

test("a feed that cannot be used says why", () => {
  const cases: Array<[string, string]> = [
    ["<html>", "the update feed is not JSON"],
    ["[1]", "the update feed is not a JSON object"],
    ['{"url": "https://e/i"}', 'the update feed has no "version"'],
    ['{"version": "0.2.0"}', 'the update feed has no "url"'],
    ['{"version": 2, "url": "https://e/i"}', `the update feed's "version" is not text`],
    ['{"version": "soon", "url": "https://e/i"}', `the update feed's version "soon" is not a version number`],
    ['{"version": "0.2.0", "url": "file:///etc/passwd"}', `the update feed's installer address "file:///etc/passwd" is not an http(s) address`],
    ['{"version": "0.2.0", "url": "https://e/i", "signature": "ftp://e/s"}', `the update feed's signature address "ftp://e/s" is not an http(s) address`],
  ];
  for (const [text, message] of cases) assert.throws(() => parseFeed(text), { message }, text);
});

test("versions order by their numbers, a pre-release below its release", () => {
  const cases: Array<[string, string, number]> = [
    ["0.2.0", "0.1.3", 1],
    ["0.1.3", "0.1.3", 0],
    ["0.1.10", "0.1.9", 1],
    ["1.0.0", "0.99.99", 1],
    ["0.2.0-beta.1", "0.2.0", -1],
    ["0.2.0-beta.2", "0.2.0-beta.1", 1],
    ["v0.1.3", "0.1.3", 0],
  ];
  for (const [a, b, sign] of cases) assert.equal(Math.sign(compareVersions(a, b)), sign, `${a} vs ${b}`);
  assert.throws(() => compareVersions("1.2", "1.2.0"));
});

test("the installer keeps its own plain file name", () => {
  const cases: Array<[string, string]> = [
    ["https://e.org/dl/murmel-0.2.0.run", "murmel-0.2.0.run"],
    ["https://e.org/dl/murmel%200.2.0.run?x=1", "murmel 0.2.0.run"],
    ["https://e.org/", "murmel-update"],
    ["https://e.org/dl/..%2F..%2Fevil", "murmel-update"],
    ["https://e.org/a%5Cb", "murmel-update"],
    ["https://e.org/c%3A", "murmel-update"],
    ["not a url", "murmel-update"],
  ];
  for (const [url, name] of cases) assert.equal(installerFileName(url), name, url);
});
