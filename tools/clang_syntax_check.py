#!/usr/bin/python3
# Checks that clang takes every source the fuzz build (clang only) compiles: the program,
# its libraries and the fuzz targets. Each compile of the build folder's
# compile_commands.json (the tests' and the benchmarks' own left out, which the fuzz build
# does not make) is run again by clang++ with -fsyntax-only. A build made with g++ alone
# would not show code that only g++ takes.
#   clang_syntax_check.py BUILD_FOLDER [CLANG++]
import json
import os
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

build = os.path.realpath(sys.argv[1])
clang = sys.argv[2] if len(sys.argv) > 2 else 'clang++'
compiles = []
for entry in json.load(open(os.path.join(build, 'compile_commands.json'))):
    source = entry['file']
    if any(part in ('tests', 'bench') for part in os.path.relpath(source, build).split(os.sep)):
        continue
    words = shlex.split(entry['command'])
    while words and os.path.basename(words[0]) == 'ccache':
        words = words[1:]
    # The output, and g++'s precompiled headers (clang reads the header itself).
    args, skip = [], False
    for n, word in enumerate(words[1:], 1):
        if skip:
            skip = False
        elif word == '-o' or (word == '-include' and words[n + 1].endswith('cmake_pch.hxx')):
            skip = True
        elif word not in ('-c', '-Winvalid-pch'):
            args.append(word)
    compiles.append((entry['directory'], source, [clang, '-fsyntax-only', '-w'] + args))


def check(compile):
    folder, source, command = compile
    done = subprocess.run(command, cwd=folder, capture_output=True, text=True)
    return source, done.returncode, done.stderr


failed = 0
with ThreadPoolExecutor(max(1, min(4, os.cpu_count() or 1))) as pool:
    for source, code, errors in pool.map(check, compiles):
        if code != 0:
            failed += 1
            print(f'--- {source}\n{errors}', end='')
print(f'{len(compiles) - failed} passed, {failed} failed')
sys.exit(1 if failed or not compiles else 0)
