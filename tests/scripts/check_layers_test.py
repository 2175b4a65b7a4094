#!/usr/bin/env python3
"""The layer check passes on the tree and fails, naming the file and the rule,
on a copy with an upward include and a store import circle planted."""
import os
import shutil
import subprocess
import sys
import tempfile

root = os.path.abspath(sys.argv[1])
check = os.path.join(root, 'scripts', 'check_layers.py')


def run(tree):
    return subprocess.run([sys.executable, check, tree], capture_output=True, text=True, timeout=120)


def fail(message):
    print(message)
    sys.exit(1)


clean = run(root)
if clean.returncode != 0:
    fail('the tree itself fails the check:\n' + clean.stdout + clean.stderr)

with tempfile.TemporaryDirectory() as tmp:
    shutil.copytree(os.path.join(root, 'src'), os.path.join(tmp, 'src'))
    shutil.copytree(os.path.join(root, 'ui', 'src', 'lib'), os.path.join(tmp, 'ui', 'src', 'lib'))
    entity = os.path.join(tmp, 'src', 'entity', 'library', 'library_track.hpp')
    with open(entity, 'a', encoding='utf-8') as f:
        f.write('#include "service/podcast/podcast_service.hpp"\n')
    # settings.ts imports platform.ts; platform.ts importing settings.ts closes a circle.
    platform = os.path.join(tmp, 'ui', 'src', 'lib', 'stores', 'platform.ts')
    with open(platform, encoding='utf-8') as f:
        text = f.read()
    with open(platform, 'w', encoding='utf-8') as f:
        f.write("import { settingsStore } from './settings';\nvoid settingsStore;\n" + text)

    planted = run(tmp)
    out = planted.stdout
    if planted.returncode != 1:
        fail(f'planted faults: exit status {planted.returncode}, expected 1:\n{out}{planted.stderr}')
    expected = [
        'src/entity/library/library_track.hpp:',
        'src/entity includes "service/…", a layer above it',
        'ui/src/lib/stores/platform.ts: imports in a circle',
        'ui/src/lib/stores/settings.ts: imports in a circle',
    ]
    for piece in expected:
        if piece not in out:
            fail(f'the report lacks {piece!r}:\n{out}')
print('ok')
