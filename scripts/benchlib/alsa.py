"""An ALSA set-up of files for a call without sound hardware: the microphone
reads a tone, the speaker writes nowhere (as the integration tests do)."""
import math
import os
import struct
import tempfile


def call_audio_env():
    folder = tempfile.mkdtemp(prefix="zun-bench-alsa-")
    with open(f"{folder}/tone.raw", "wb") as tone:
        for i in range(48000 * 30):
            v = int(8000 * math.sin(2 * math.pi * 440 * i / 48000) * (1 if (i // 24000) % 2 else 0.2))
            tone.write(struct.pack("<hh", v, v))
    with open(f"{folder}/asound.conf", "w") as conf:
        conf.write('pcm.!default { type asym playback.pcm "discard" capture.pcm "tone"'
                   ' hint { show on description "Tone and discard" } }\n'
                   'pcm.null { type null hint { show on description "Discard" } }\n'
                   'pcm.discard { type file slave.pcm "null" file "/dev/null" format "raw"'
                   ' hint { show on description "Discard" } }\n'
                   f'pcm.tone {{ type file slave.pcm "null" file "/dev/null" infile "{folder}/tone.raw"'
                   ' format "raw" hint { show on description "Tone" } }\n')
    return {"ALSA_CONFIG_PATH": f"{folder}/asound.conf"}, folder
