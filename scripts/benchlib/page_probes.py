"""Expressions run in a page through the driver: when something shows up and is
painted, and how smoothly a list scrolls. The same expressions serve the
program's page and the floor's, so both are measured alike."""
import json
import time


def watch_painted(marker):
    """Arms the page: once an added element's text holds `marker`, the end of the next
    frame is written to window.__benchPainted (milliseconds since the epoch)."""
    return f"""(() => {{
  window.__benchPainted = null;
  const marker = {json.dumps(marker)};
  const observer = new MutationObserver((mutations) => {{
    for (const mutation of mutations) for (const node of mutation.addedNodes) {{
      if (!(node.textContent ?? "").includes(marker)) continue;
      observer.disconnect();
      requestAnimationFrame(() => setTimeout(() => {{ window.__benchPainted = performance.timeOrigin + performance.now(); }}, 0));
      return;
    }}
  }});
  observer.observe(document.body, {{ childList: true, subtree: true, characterData: true }});
  return true;
}})()"""


def painted_after(driver, marker, act, deadline_s=60):
    """Milliseconds from just before `act()` until the element holding `marker` was painted."""
    driver.eval(watch_painted(marker))
    start = time.time() * 1000
    act()
    end = time.monotonic() + deadline_s
    while time.monotonic() < end:
        painted = driver.eval("window.__benchPainted")
        if painted is not None:
            return painted - start
        time.sleep(0.02)
    raise SystemExit(f"'{marker}' was never painted")


def scroll_frames(scroller, frames=180, step_px=60):
    """Starts scrolling `scroller` from the bottom up by `step_px` each frame; once done the
    intervals between frames in milliseconds are in window.__benchScrolled (see scrolled)."""
    return f"""((resolve) => {{
  window.__benchScrolled = null;
  const list = {scroller};
  list.scrollTop = list.scrollHeight;
  const stamps = [];
  const step = (now) => {{
    stamps.push(now);
    if (stamps.length > {frames}) {{
      resolve(stamps.slice(1).map((t, i) => t - stamps[i]));
      return;
    }}
    list.scrollTop -= {step_px};
    requestAnimationFrame(step);
  }};
  requestAnimationFrame(step);
  return true;
}})((intervals) => {{ window.__benchScrolled = intervals; }})"""


def scrolled(driver, scroller, deadline_s=120):
    """Frame intervals in milliseconds while `scroller` scrolls (see scroll_frames)."""
    driver.eval(scroll_frames(scroller))
    end = time.monotonic() + deadline_s
    while time.monotonic() < end:
        intervals = driver.eval("window.__benchScrolled")
        if intervals:
            return intervals
        time.sleep(0.2)
    raise SystemExit("the list never finished scrolling")


def append_row(text):
    """The floor's way of receiving a message: one plain row at the end of its list. The moment
    the page starts on it is kept in window.__benchArrived (milliseconds since the epoch)."""
    return f"""(() => {{
  window.__benchArrived = performance.timeOrigin + performance.now();
  const row = document.createElement('div');
  row.className = 'row';
  row.textContent = {json.dumps(text)};
  const root = document.getElementById('root');
  root.append(row);
  root.scrollTop = root.scrollHeight;
  return true;
}})()"""
