"""Messages from the agents into the program's page, through the agent double."""
import json
import time
import urllib.request

from benchlib.launch import connections


def message(device, n):
    body = f"Ответ {n} агенту {device}: **готово**, вот подробности.\n\n- пункт первый\n- пункт второй"
    if n % 10 == 0:
        body += "\n\n```python\nfor i in range(3):\n    print(i)\n```"
    return {"t": "msg", "id": f"bench/{device}/{n}", "role": "assistant", "text": body, "ts": int(time.time())}


def feed_messages(driver, devices, count, round_size=5):
    """`count` messages from each agent, in small rounds the page acknowledges before the
    next: a page that falls far behind misses its keep-alive and reconnects. A message lost
    with a dropped connection goes again on the agent's new one."""
    cursor = driver.ask("log")[-1]["seq"]
    acked = set()
    for first in range(0, count, round_size):
        wanted = {(device, n) for device in devices for n in range(first, min(first + round_size, count))}
        for _ in range(4):
            current = connections(driver)
            for device, n in sorted(wanted - acked, key=lambda item: (item[1], item[0])):
                if device in current:
                    driver.ask("send", conn=current[device], frame=message(device, n))
            end = time.monotonic() + 30
            while not wanted <= acked and time.monotonic() < end:
                time.sleep(0.2)
                for entry in driver.ask("log", t="ack", dir="in", since=cursor):
                    cursor = max(cursor, entry["seq"])
                    parts = str((entry.get("frame") or {}).get("id", "")).split("/")
                    if len(parts) == 3 and parts[0] == "bench":
                        acked.add((parts[1], int(parts[2])))
            if wanted <= acked:
                break
        else:
            raise SystemExit(f"the page stopped acknowledging messages ({len(acked)} of {len(devices) * count})")


def history_frame(driver, rows):
    """One history frame of `rows` messages for the newest connection's session, oldest first."""
    welcome = driver.ask("log", t="welcome", dir="out")[-1]["frame"]
    now = int(time.time())
    messages = []
    for n in range(rows):
        user = n % 2 == 0
        text = message("history", n)["text"] if not user else f"Вопрос {n}: что изменилось за неделю?"
        row = {"id": f"h-{n}", "role": "user" if user else "assistant", "text": text, "ts": now - (rows - n) * 10}
        if user:
            row["client_id"] = f"client-h-{n}"
        messages.append(row)
    return {"t": "history", "session_key": welcome["session_key"], "messages": messages, "has_more": False}


def control_post(driver, path, payload, timeout_s):
    """A POST to the agent double's control, its body encoded now and sent when the returned call
    is made: what the harness encodes is no part of what a figure times."""
    body = json.dumps(payload).encode()
    request = urllib.request.Request(driver.info["control"] + path, data=body, method="POST")

    def post():
        with urllib.request.urlopen(request, timeout=timeout_s) as answer:
            return answer.read()
    return post


def prepared_send(driver, conn, frame):
    """A call that has the agent write `frame` on `conn`: a large frame encoded by the harness and
    passed through the driver is no part of the time from the agent to the window."""
    return control_post(driver, "/send", {"conn": conn, "frame": frame}, 60)
