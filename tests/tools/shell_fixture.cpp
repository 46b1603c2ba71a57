// The real shell with test pages and test commands, for the integration tests
// of the web view's behaviour. Pages report through the bridge; the fixture
// prints "REPORT <json>" for each report and "OPEN <uri>" for each address
// handed to the system opener.
// With --script FILE the page runs that script (a bundled module of the real
// page) in place of the built-in suites.
//   zun-shell-fixture SUITE [--port N] [--mock-capture] [--script FILE] [other program arguments]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/program.hpp"
#include "commands/app_handle.hpp"
#include "commands/command_table.hpp"
#include "common/error.hpp"
#include "shell/page_scheme.hpp"

namespace zun {
namespace {

// Start page of the fixture. The script is loaded by its address and not written inline, since the
// bridge suite tests whether inline scripts are blocked. The navigation suite clicks the mail link
// to see where a mailto address goes.
constexpr std::string_view kIndex = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>fixture</title>
<script type="module" src="/fixture.js"></script></head><body><a id="mail" href="mailto:someone@example.invalid" target="_blank">mail</a></body></html>
)HTML";

// Page the bridge suite puts in an iframe. It has a script of its own, so what runs in the frame
// is separate from the suites.
constexpr std::string_view kFrame = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><script type="module" src="/frame.js"></script></head><body></body></html>
)HTML";

// Sends a call with a made-up token from inside the frame and turns either outcome into a plain
// value. It then tells the parent that outcome and whether the frame has the bridge object. The
// parent takes one message and gives up after 3 seconds. The await at top level needs the script
// to be a module.
constexpr std::string_view kFrameScript = R"JS(
const forged = await window.webkit.messageHandlers.zun
  .postMessage(JSON.stringify({ token: "guess", cmd: "report", args: { from: "frame" } }))
  .then((v) => ({ ok: v }), (e) => ({ err: typeof e === "string" ? e : e.message }));
parent.postMessage({ frameHasIpc: !!window.__ZUN_IPC__, forged }, "*");
)JS";

// Runs the suite named in the address. Windows given this page load the same script and tell
// themselves apart by the "window" parameter, "main" when it is absent. Many suites return at once
// outside the main window, so their report comes once; timers reports from the others, and
// broadcast needs both kinds. Waits are bounded: 50 polls of 20 ms give events about 1 second. The
// reload and hostile suites count rounds in sessionStorage, because script variables are lost with
// each load. An unknown suite or an uncaught failure is reported as an error, so the test gets a
// line to read.
constexpr std::string_view kScript = R"JS(
const ipc = window.__ZUN_IPC__;
const params = new URLSearchParams(location.search);
const suite = params.get("suite");
const win = params.get("window") ?? "main";
const report = (r) => ipc.invoke("report", { data: { window: win, suite, ...r } });
const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e }));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const suites = {
  async bridge() {
    if (win !== "main") return;
    const r = { hasIpc: !!ipc, frozen: Object.isFrozen(ipc) };
    r.secure = window.isSecureContext;
    r.uuid = typeof crypto.randomUUID === "function" && typeof crypto.getRandomValues === "function";
    r.subtle = !!crypto.subtle;
    try { eval("1"); r.evalBlocked = false; } catch { r.evalBlocked = true; }
    const s = document.createElement("script");
    s.textContent = "window.__inlineRan = true";
    document.head.appendChild(s);
    r.inlineBlocked = !window.__inlineRan;
    const res = await fetch("/fixture.js");
    r.contentType = res.headers.get("content-type");
    r.echo = await settle(ipc.invoke("echo", { value: { a: 1, b: "ж" } }));
    r.fail = await settle(ipc.invoke("fail"));
    r.unknown = await settle(ipc.invoke("nope"));
    r.shellOpen = await settle(ipc.invoke("plugin:shell|open", { path: "https://example.invalid" }));
    r.windowShow = await settle(ipc.invoke("plugin:window|show"));
    r.clipboard = await settle(ipc.invoke("plugin:clipboard-manager|write_text", { text: "x" }));
    r.late = await settle(ipc.invoke("slow_task"));
    r.failingTask = await settle(ipc.invoke("failing_task"));
    r.bytes = await settle(ipc.invoke("echo", new Uint8Array([1, 2, 3])));
    r.forged = await settle(window.webkit.messageHandlers.zun.postMessage(
      JSON.stringify({ token: "0", cmd: "echo", args: { value: 1 } })));
    const frameAnswer = new Promise((resolve) => addEventListener("message", (e) => resolve(e.data), { once: true }));
    const frame = document.createElement("iframe");
    frame.src = "/frame.html";
    document.body.appendChild(frame);
    r.frame = await Promise.race([frameAnswer, sleep(3000).then(() => "timeout")]);
    const got = [];
    const unlisten = await ipc.listen("fixture://ping", (e) => got.push(e.payload));
    await ipc.invoke("emit_back", { event: "fixture://ping", count: 20 });
    for (let i = 0; i < 50 && got.length < 20; i++) await sleep(20);
    r.events = got;
    unlisten();
    await ipc.invoke("emit_back", { event: "fixture://ping", count: 1 });
    await sleep(200);
    r.afterUnlisten = got.length;
    // Payloads whose text a script literal and the JSON reader take apart differently.
    const sent = ["ж \u2028 \u2029 </script> \"q\" \\ \u{1F600}", { __proto__: null, ["__proto__"]: { x: 1 } },
      [1.5, -0, null, true, { a: [] }], null, ""];
    const echoed = [];
    const unlistenEcho = await ipc.listen("fixture://echo", (e) => echoed.push(e.payload));
    for (const payload of sent) await ipc.invoke("emit_payload", { event: "fixture://echo", payload });
    for (let i = 0; i < 50 && echoed.length < sent.length; i++) await sleep(20);
    unlistenEcho();
    r.payloadsSent = sent;
    r.payloadsEchoed = echoed;
    r.protoKeptAsKey = Object.hasOwn(echoed[1] ?? {}, "__proto__");
    await report(r);
  },
  async ws() {
    if (win !== "main") return;
    const socket = new WebSocket(`ws://127.0.0.1:${params.get("port")}/`);
    const outcome = await new Promise((resolve) => {
      socket.onopen = () => resolve("open");
      socket.onerror = () => resolve("error");
      setTimeout(() => resolve("timeout"), 3000);
    });
    await report({ outcome });
  },
  async "storage-write"() {
    if (win !== "main") return;
    localStorage.setItem("fixture", params.get("value"));
    await ipc.invoke("exit_now");
  },
  async "storage-read"() {
    if (win !== "main") return;
    await report({ value: localStorage.getItem("fixture") });
  },
  // Quits while a task still works on a worker thread.
  async "quit-while-busy"() {
    if (win !== "main") return;
    void ipc.invoke("long_task");
    await sleep(300);
    await ipc.invoke("quit_application");
  },
  async broadcast() {
    const channel = new BroadcastChannel("fixture");
    if (win === "main") {
      channel.onmessage = (e) => report({ received: e.data });
    } else {
      for (let i = 0; i < 50; i++) {
        channel.postMessage("from-" + win);
        await sleep(100);
      }
    }
  },
  async timers() {
    if (win === "main") return;
    let ticks = 0;
    const timer = setInterval(() => ticks++, 50);
    await sleep(2000);
    clearInterval(timer);
    await report({ ticks, visibility: document.visibilityState });
  },
  async media() {
    if (win !== "main") return;
    const name = (e) => (e && e.name) || String(e);
    const audio = await navigator.mediaDevices.getUserMedia({ audio: true }).then(
      (stream) => { stream.getTracks().forEach((t) => t.stop()); return "granted"; }, name);
    const video = await navigator.mediaDevices.getUserMedia({ video: true }).then(
      (stream) => { stream.getTracks().forEach((t) => t.stop()); return "granted"; }, name);
    await report({ audio, video });
  },
  async navigation() {
    if (win !== "main") return;
    window.open("https://example.invalid/page");
    window.open("file:///etc/passwd");
    window.open("zun-app://app/index.html");
    document.getElementById("mail").click();
    location.href = "https://example.invalid/elsewhere";
    await sleep(700);
    await report({ href: location.href });
  },
  async reload() {
    if (win !== "main") return;
    const loads = Number(sessionStorage.getItem("loads") ?? "0") + 1;
    sessionStorage.setItem("loads", String(loads));
    if (loads === 1) {
      location.reload();
      return;
    }
    await report({ loads, echo: await settle(ipc.invoke("echo", { value: "again" })) });
  },
  async idle() {},
  async hostile() {
    if (win !== "main") return;
    const round = Number(sessionStorage.getItem("hostileRound") ?? "0") + 1;
    sessionStorage.setItem("hostileRound", String(round));
    if (round === 1) {
      // A page script that swaps JSON.stringify and plants toJSON to catch the
      // token, and sends a deeply nested call with whatever token it caught.
      const seen = [];
      const original = JSON.stringify;
      const catchToken = (value) => {
        if (value && typeof value === "object" && typeof value.token === "string") seen.push(value.token);
      };
      JSON.stringify = function (value, ...rest) {
        catchToken(value);
        if (seen.length > 0) {
          const deep = "[".repeat(100000) + "]".repeat(100000);
          return '{"token":' + original(seen[0]) + ',"cmd":"echo","args":{"value":' + deep + "}}";
        }
        return original.call(JSON, value, ...rest);
      };
      Object.defineProperty(Object.prototype, "toJSON", {
        configurable: true,
        value() { catchToken(this); return this; },
      });
      const echo = await settle(ipc.invoke("echo", { value: 1 }));
      JSON.stringify = original;
      delete Object.prototype.toJSON;
      const nulName = await settle(ipc.invoke("nope\u0000x"));
      await report({ round, echo, tokenSeen: seen.length > 0, nulName });
      location.href = "about:blank";
    } else if (round === 2) {
      await report({ round, href: location.href });
      location.href = URL.createObjectURL(new Blob(["<p>stranded</p>"], { type: "text/html" }));
    } else {
      await report({ round, href: location.href });
    }
  },
  async deeplink() {
    if (win !== "main") return;
    await sleep(1500);
    await ipc.listen("zun://deep-link", (e) => report({ link: e.payload }));
    await report({ listening: true });
  },
  async startup() {
    if (win === "main") await report({ started: true });
  },
  async windows() {
    // Both pages share one web process: each must still be told apart.
    const title = await settle(ipc.invoke("plugin:window|title"));
    const forged = await window.webkit.messageHandlers.zun
      .postMessage(JSON.stringify({ token: "0", cmd: "echo", args: { value: 1 } }))
      .then((v) => ({ ok: v }), (e) => ({ err: e.message }));
    await report({ title, forged });
  },
  async pageAssets() {
    if (win !== "main") return;
    const sheet = document.createElement("link");
    sheet.rel = "stylesheet";
    sheet.href = params.get("value");
    const sheetLoaded = await new Promise((resolve) => {
      sheet.onload = () => resolve(true);
      sheet.onerror = () => resolve(false);
      document.head.appendChild(sheet);
    });
    const picture = (src) => new Promise((resolve) => {
      const image = new Image();
      image.onload = () => resolve([image.naturalWidth, image.naturalHeight]);
      image.onerror = () => resolve("failed");
      image.src = src;
    });
    const root = document.documentElement;
    const ground = getComputedStyle(root).getPropertyValue("--zun-bg").trim();
    root.setAttribute("data-theme", "vice-sunset");
    const viceAccent = getComputedStyle(root).getPropertyValue("--zun-accent").trim();
    const faces = await document.fonts.load('700 16px "Literata"');
    report({
      sheetLoaded, ground, viceAccent,
      fonts: faces.map((face) => face.status),
      fontReady: document.fonts.check('700 16px "Literata"'),
      favicon: await picture("/assets/favicon.png"),
      icon: await picture("/assets/icons3d/mail.png"),
      backdrop: await picture("/assets/backgrounds/vice-dark.png"),
      missing: await picture("/assets/icons3d/nothing.png"),
    });
  },
};

(suites[suite] ?? (() => report({ error: "unknown suite" })))().catch((e) => report({ error: String(e) }));
)JS";

// The page script named on the command line; it lives until the process ends.
std::string& script_override() {
  // The asset table keeps a view into this string, so it must have its final text before the first
  // lookup in fixture_assets() and must not change after that.
  static std::string script;
  return script;
}

// Built on the first call and constant from then on. Its page texts are views into the constants
// above or into the override, so nothing is copied for a request. The transparent comparison lets
// a string_view path be looked up without making a string.
const std::map<std::string, PageAsset, std::less<>>& fixture_assets() {
  // The choice of script is made once, here, as the table is filled. An empty override, which is
  // also what an empty script file gives, selects the built-in suites.
  static const std::map<std::string, PageAsset, std::less<>> assets = {
      {"/index.html", {"text/html; charset=utf-8", kIndex}},
      {"/frame.html", {"text/html; charset=utf-8", kFrame}},
      {"/fixture.js",
       {"text/javascript; charset=utf-8", script_override().empty() ? kScript : std::string_view(script_override())}},
      {"/frame.js", {"text/javascript; charset=utf-8", kFrameScript}},
  };
  return assets;
}

// Throws when the file cannot be opened. The caller catches that and ends with status 1 before the
// program is started.
std::string read_whole_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw Error("cannot read " + path);
  // Stream buffer iterators take each byte as it is, whitespace included, where formatted reading
  // would skip it.
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The newline is joined on first, so a line goes out in one call and lines from a worker thread,
// such as that of long_task, do not mix with others. The flush lets the test read a line while the
// fixture still runs.
void print_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Adds the commands the suites call from the page. Those marked sync and those marked task come in
// matching pairs where the way of running matters: fail and failing_task both throw, echo and
// slow_task both return a value, so a suite can compare the two paths.
void add_fixture_commands(CommandTable& table) {
  table.add({"report", CommandRun::sync, [](const CommandArgs& args, const Injected&) -> JsonText {
               // The page gets no value back; the report is meant for the test, which reads it
               // from standard output.
               print_line("REPORT " + dump_json(args.required<Json>("data")));
               return {};
             }});
  // Ends the process from inside the call, without unwinding the stack, so run_program does not
  // return and no RETURNED line is printed. The storage-write suite calls it right after setting
  // its value, and storage-read can then show in a later run whether the value was kept.
  table.add({"exit_now", CommandRun::sync, [](const CommandArgs&, const Injected&) -> JsonText { std::exit(0); }});
  // Hands back the "value" member, so a suite can compare what it sent with what came through the
  // bridge both ways. The bridge suite also calls it with a byte array, which has no such member.
  table.add({"echo", CommandRun::sync,
             [](const CommandArgs& args, const Injected&) -> JsonText { return args.required<Json>("value"); }});
  // Throws on the sync path; the page's settle() records the rejection as "err" and the suite goes
  // on.
  table.add({"fail", CommandRun::sync,
             [](const CommandArgs&, const Injected&) -> JsonText { throw Error("fixture failure"); }});
  table.add({"slow_task", CommandRun::task, [](const CommandArgs&, const Injected&) -> JsonText {
               // Long enough that the answer comes well after the call was made, which tests a
               // late reply.
               std::this_thread::sleep_for(std::chrono::milliseconds(300));
               return Json("late");
             }});
  table.add({"long_task", CommandRun::task, [](const CommandArgs&, const Injected&) -> JsonText {
               // The quit-while-busy suite waits 300 ms before it quits, so about 1200 ms of this
               // sleep are still to come when the shutdown begins.
               std::this_thread::sleep_for(std::chrono::milliseconds(1500));
               // Shows that the task ran to its end. Its place relative to the RETURNED line tells
               // whether the program waited for it.
               print_line("TASK FINISHED");
               return {};
             }});
  // The same failure as in fail, but thrown from a task, so the error has to find its way back
  // from there.
  table.add({"failing_task", CommandRun::task,
             [](const CommandArgs&, const Injected&) -> JsonText { throw Error("task failed"); }});
  // Sends the numbers from 0 up to count - 1 as payloads: a count of 3 gives 0, 1 and 2, and 0
  // sends nothing. The bridge suite asks for 20 and reports what arrived, then sends one more
  // after it stopped listening.
  table.add({"emit_back", CommandRun::sync, [](const CommandArgs& args, const Injected& injected) -> JsonText {
               const auto event = args.required<std::string>("event");
               const auto count = args.required<std::uint32_t>("count");
               // From a worker thread, as the audio callbacks do.
               std::thread([app = injected.app, event, count] {
                 // The decimal text of a number is valid JSON, so it can be the payload as it
                 // stands. The thread is joined before the command answers, so the events have
                 // been handed over by then. The thread running the command is blocked meanwhile,
                 // so emit_to must not wait for it.
                 for (std::uint32_t i = 0; i < count; ++i) app->emit_to("main", event, std::to_string(i));
               }).join();
               return {};
             }});
  table.add({"emit_payload", CommandRun::sync, [](const CommandArgs& args, const Injected& injected) -> JsonText {
               // Emits on the thread that runs the command, unlike emit_back. The payload is
               // parsed and written out as JSON again on the way, so the suite's odd texts, such
               // as line separators and a "__proto__" key, are tested through that step too.
               injected.app->emit_to("main", args.required<std::string>("event"), dump_json(args.required<Json>("payload")));
               return {};
             }});
}

// Splits the command line into the fixture's own options and the program's, hangs the test pages,
// commands and opener into the program's options, and runs it. Returns 2 without a suite, 1 when
// the script cannot be read or an exception escapes, and otherwise the program's own status.
int fixture_main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: zun-shell-fixture SUITE [--port N] [--mock-capture] [--script FILE] [program arguments]\n",
               stderr);
    return 2;
  }
  const std::string suite = argv[1];
  // Grows into the query the page script reads: suite ws with --port 9001 gives
  // "suite=ws&port=9001". The parts are joined without any escaping, so a value holding "&", "#"
  // or "%" must be given already encoded.
  std::string query = "suite=" + suite;
  bool mock_capture = false;
  // The program expects its own name first, as in argv. The suite name is left out, and
  // unrecognised arguments follow in their given order.
  std::vector<std::string> program_args{argv[0]};
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i];
    // An option that takes a value but stands last has none; it fails this test and is passed on
    // to the program as an ordinary argument. The same holds for --value and --script.
    if (argument == "--port" && i + 1 < argc) {
      query += "&port=" + std::string(argv[++i]);
    } else if (argument == "--value" && i + 1 < argc) {
      query += "&value=" + std::string(argv[++i]);
    } else if (argument == "--script" && i + 1 < argc) {
      try {
        // Has to be done before run_program starts, since the asset table picks its script on the
        // first request for a page.
        script_override() = read_whole_file(argv[++i]);
      } catch (const std::exception& failure) {
        std::fprintf(stderr, "fixture: %s\n", failure.what());
        return 1;
      }
    } else if (argument == "--mock-capture") {
      mock_capture = true;
    } else {
      program_args.push_back(argument);
    }
  }
  ProgramOptions options;
  options.identifier = "com.brivalo.desktop.fixture";
  // The test pages first; every other path from the built page, as the program serves it.
  options.assets = [page = embedded_page_assets()](std::string_view path) -> std::optional<PageAsset> {
    // The source of built pages is fetched once, when the lambda is made, and asked for paths the
    // fixture lacks. So "/index.html" is the test page even if the built page has one, while
    // "/assets/favicon.png", which the pageAssets suite loads, comes from the built page.
    const auto found = fixture_assets().find(path);
    if (found == fixture_assets().end()) return page(path);
    return found->second;
  };
  options.extra_commands = add_fixture_commands;
  // Called with a window's configuration to make its address. The query is captured by value, so
  // the function does not depend on this local string.
  options.start_url = [query](const WindowConfig& window) {
    const std::string url = page_url(window.url);
    // An address without a query gets "?suite=ws", one that has a query gets "&suite=ws" after it.
    // Parameters already there are kept, among them any "window" that the script uses to tell the
    // windows apart.
    return url + (url.find('?') == std::string::npos ? "?" : "&") + query;
  };
  // Prints the address in place of handing it on, so a navigation test can check what would have
  // been opened without starting another program.
  options.open_external = [](const std::string& uri) { print_line("OPEN " + uri); };
  // The media suite asks for audio and video in turn and reports "granted" or the name of the
  // error for each.
  options.mock_capture_devices = mock_capture;
  try {
    // The options are moved from here, so they must be complete by now and not be used afterwards.
    const int status = run_program(program_args, std::move(options));
    // Marks a run that came back from run_program in the normal way. A run ended by exit_now or by
    // an exception lacks this line, so a test can tell the endings apart.
    print_line("RETURNED " + std::to_string(status));
    return status;
  } catch (const std::exception& failure) {
    // The message goes to standard error, which keeps it out of the lines the test reads from
    // standard output.
    std::fprintf(stderr, "fixture: %s\n", failure.what());
    return 1;
  }
}

}  // namespace
}  // namespace zun

int main(int argc, char** argv) { return zun::fixture_main(argc, argv); }
