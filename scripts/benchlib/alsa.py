"""An ALSA set-up of files for a call without sound hardware: the microphone
reads a sound from a file, the speaker writes nowhere (as the integration tests do)."""
import array
import math
import os
import tempfile

RATE = 48000


def _tone(seconds):
    """A 440 Hz tone whose loudness steps every half second: what the microphone heard before."""
    for i in range(RATE * seconds):
        yield int(8000 * math.sin(2 * math.pi * 440 * i / RATE) * (1 if (i // 24000) % 2 else 0.2))


def _speech(seconds, pitch=110.0, rms=3000.0):
    """A voice-like buzz: six harmonics gliding around `pitch`, louder and softer with four
    syllables a second, in phrases of 2.2 s with 0.8 s pauses (the agent double's "speech", lower)."""
    period = RATE * 6  # the glide (2 s) and the phrases (3 s) repeat together every 6 s
    harmonics = math.sqrt(sum(1 / (2 * h * h) for h in range(1, 7)))
    scale = rms / harmonics * math.sqrt(2)
    one = array.array("h")
    for i in range(period):
        t = i / RATE
        if t % 3 >= 2.2:
            one.append(0)
            continue
        syllable = 0.5 - 0.5 * math.cos(2 * math.pi * 4 * t)
        phase = 2 * math.pi * (pitch * t - (30 / math.pi) * math.cos(math.pi * t))
        v = sum(math.sin(h * phase) / h for h in range(1, 7))
        one.append(max(-32768, min(32767, round(v * scale * syllable))))
    for _ in range(seconds // 6 + 1):
        yield from one


def call_audio_env(microphone="tone", seconds=30):
    """The microphone reads `microphone` ("tone" or "speech") for `seconds`, in stereo at 48 kHz."""
    folder = tempfile.mkdtemp(prefix="zun-bench-alsa-")
    source = _speech(seconds) if microphone == "speech" else _tone(seconds)
    with open(f"{folder}/microphone.raw", "wb") as out:
        frames = array.array("h")
        for n, v in enumerate(source):
            if n >= RATE * seconds:
                break
            frames.extend((v, v))
        out.write(frames.tobytes())
    with open(f"{folder}/asound.conf", "w") as conf:
        conf.write('pcm.!default { type asym playback.pcm "discard" capture.pcm "microphone"'
                   ' hint { show on description "Microphone file and discard" } }\n'
                   'pcm.null { type null hint { show on description "Discard" } }\n'
                   'pcm.discard { type file slave.pcm "null" file "/dev/null" format "raw"'
                   ' hint { show on description "Discard" } }\n'
                   f'pcm.microphone {{ type file slave.pcm "null" file "/dev/null" infile "{folder}/microphone.raw"'
                   ' format "raw" hint { show on description "Microphone file" } }\n')
    return {"ALSA_CONFIG_PATH": f"{folder}/asound.conf"}, folder
