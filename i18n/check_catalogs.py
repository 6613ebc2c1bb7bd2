#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Fails when a catalog and the code disagree.

usage: check_catalogs.py [korvane_xx.ts ...]     (default: every i18n/korvane_*.ts)

- every sentence in the code is in each catalog (lupdate is run on a copy: nothing new, nothing
  vanished), and each has its translation, with as many forms as the language has;
- a translation keeps its source's places (%1, %2, ...);
- no Chinese text in a words file or the dialog templates escapes the catalog (a literal outside
  Tr, TrN, TrNoop or translate).
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CJK = re.compile('[\u3000-\u303f\u4e00-\u9fff\uff00-\uffef]')
PLACE = re.compile(r'%(\d)')
# Forms a message with a count has, by language; two unless named here.
FORMS = {'ja': 1, 'ko': 1, 'vi': 1, 'th': 1, 'id': 1, 'ms': 1}


def check_catalog(ts, problems):
    name = os.path.basename(ts)
    language = name[len('korvane_'):-len('.ts')]
    with tempfile.TemporaryDirectory() as tmp:
        copy = os.path.join(tmp, name)
        shutil.copy(ts, copy)
        subprocess.run([os.path.join(ROOT, 'i18n', 'update-catalogs.sh'), copy], check=True)
        with open(ts, encoding='utf-8') as a, open(copy, encoding='utf-8') as b:
            kept = a.read() == b.read()
        root = ET.parse(copy).getroot()
    # lupdate -no-obsolete drops what the code no longer has: compare the sets of sentences.
    before = {(c.findtext('name'), m.findtext('source'))
              for c in ET.parse(ts).getroot().iter('context') for m in c.iter('message')}
    after = set()
    for context in root.iter('context'):
        ctx = context.findtext('name')
        for m in context.iter('message'):
            source = m.findtext('source')
            after.add((ctx, source))
            where = f'{name} [{ctx}] {source!r}'
            tr = m.find('translation')
            if (ctx, source) not in before:
                problems.append(f'{where}: in the code, not in the catalog')
                continue
            if tr.get('type') == 'unfinished':
                problems.append(f'{where}: no translation')
                continue
            if m.get('numerus') == 'yes':
                forms = [f.text or '' for f in tr.iter('numerusform')]
                if len(forms) != FORMS.get(language, 2) or not all(forms):
                    problems.append(f'{where}: needs {FORMS.get(language, 2)} forms')
            else:
                forms = [tr.text or '']
            for form in forms:
                if set(PLACE.findall(form)) != set(PLACE.findall(source)):
                    problems.append(f'{where}: places differ in {form!r}')
    for ctx, source in sorted(before - after):
        problems.append(f'{name} [{ctx}] {source!r}: no longer in the code')
    if kept is False and not problems:
        problems.append(f'{name}: not as update-catalogs.sh leaves it (run it)')


# A statement holding a Chinese literal must hand it to the catalog.
LITERAL = re.compile(r'"(?:[^"\\\n]|\\.)*"')
MARKED = re.compile(r'\b(Tr|TrN|TrNoop|translate|EveryTranslation)\s*\(')


def listed_sources():
    with open(os.path.join(ROOT, 'i18n', 'sources.txt'), encoding='utf-8') as f:
        return [line.strip() for line in f if line.strip() and not line.startswith('#')]


def check_sources(problems):
    listed = listed_sources()
    words = sorted(os.path.relpath(p, ROOT) for p in
                   glob.glob(os.path.join(ROOT, '*', '**', '*_words.cpp'), recursive=True))
    for path in words:
        if path not in listed:
            print(f'note: {path} is not in i18n/sources.txt yet: its sentences stay Chinese')
    for path in (os.path.join(ROOT, p) for p in listed):
        with open(path, encoding='utf-8') as f:
            text = re.sub(r'//[^\n]*', '', f.read())
        # Statements and table rows: split at ; { } (outside literals the split does no harm).
        for piece in re.split(r'[;{}]', LITERAL.sub(lambda m: m.group(0).replace(';', ' ')
                                                    .replace('{', ' ').replace('}', ' '), text)):
            for literal in LITERAL.findall(piece):
                if CJK.search(literal) and not MARKED.search(piece):
                    problems.append(f'{os.path.relpath(path, ROOT)}: {literal} is not looked up')


def main():
    catalogs = sys.argv[1:] or sorted(glob.glob(os.path.join(ROOT, 'i18n', 'korvane_*.ts')))
    problems = []
    for ts in catalogs:
        check_catalog(ts, problems)
    check_sources(problems)
    for p in problems:
        print(p)
    if problems:
        print(f'{len(problems)} problem(s); see i18n/TRANSLATING.md')
        return 1
    print(f'{len(catalogs)} catalog(s) agree with the code')
    return 0


if __name__ == '__main__':
    sys.exit(main())
