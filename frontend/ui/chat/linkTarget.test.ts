import { describe, expect, it } from "vitest";
import { openableLinkTarget } from "./linkTarget";

describe("openableLinkTarget", () => {
  const cases: [string, string, string | null][] = [
    ["a web address as it stands", "https://example.invalid/a?b=1#c", "https://example.invalid/a?b=1#c"],
    ["plain http", "http://h.invalid", "http://h.invalid"],
    ["an upper-case scheme is opened in lower case", "HTTPS://h.invalid/A", "https://h.invalid/A"],
    ["a mixed-case mail scheme", "MailTo:a@b.invalid?Subject=s", "mailto:a@b.invalid?Subject=s"],
    ["a bare scheme", "https://", null],
    ["a script address", "javascript:alert(1)", null],
    ["a data address", "data:text/html,<b>x</b>", null],
    ["a file address", "file:///etc/passwd", null],
    ["a messenger address", "tg://resolve?domain=x", null],
    ["no scheme", "example.invalid", null],
    ["a mail address without fields", "mailto:a@b.invalid", "mailto:a@b.invalid"],
    ["a mail attachment is dropped", "mailto:a@b.invalid?attach=/etc/passwd&body=hi", "mailto:a@b.invalid?body=hi"],
    ["an encoded field name is read", "mailto:a@b.invalid?%61ttach=/etc/passwd", "mailto:a@b.invalid"],
    [
      "subject, body, cc and bcc stay in their order",
      "mailto:a@b.invalid?to=c@d.invalid&Subject=s&from=x&body=b&cc=e@f.invalid&BCC=g@h.invalid",
      "mailto:a@b.invalid?Subject=s&body=b&cc=e@f.invalid&BCC=g@h.invalid",
    ],
    ["a field smuggled after a second question mark is dropped", "mailto:a@b.example?subject=x?attach=/etc/passwd", "mailto:a@b.example?subject=x"],
    ["every part after a further question mark is read as a field", "mailto:a@b.invalid?attach=/etc/passwd?body=hi", "mailto:a@b.invalid?body=hi"],
    ["a field smuggled after a semicolon refuses the address", "mailto:a@x.invalid?subject=s;attach=/etc/passwd", null],
    ["an encoded semicolon refuses it too", "mailto:a@x.invalid?subject=s%3Battach=/etc/passwd", null],
    ["a semicolon between recipients refuses it", "mailto:a@x.invalid;b@y.invalid", null],
    ["a semicolon in a web address is kept", "https://h.invalid/a;b", "https://h.invalid/a;b"],
    ["a malformed field name is dropped", "mailto:a@b.invalid?%E0%A4%A=1&subject=s", "mailto:a@b.invalid?subject=s"],
    ["a right-to-left override is shown encoded", "https://h.invalid/\u202Efdp.exe", "https://h.invalid/%E2%80%AEfdp.exe"],
    ["a control character is shown encoded", "https://h.invalid/a\u0007b", "https://h.invalid/a%07b"],
  ];
  it.each(cases)("%s", (_name, href, expected) => {
    expect(openableLinkTarget(href)).toBe(expected);
  });
});
