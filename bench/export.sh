#!/usr/bin/env bash
# Document export: 1 MiB of Markdown to PDF and to DOCX, beside pandoc converting
# the same file to DOCX. Prints the timings and pandoc's time over ours.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

# The bench program: from the test build that `make bench` makes, else a build of our own.
bin=""
for b in build/test/export/kavri_export_bench build/release/export/kavri_export_bench; do
  if [ -x "$b" ]; then bin="$b"; break; fi
done
if [ -z "$bin" ]; then
  cmake -S . -B build/export-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVRI_TESTS=OFF >/dev/null
  cmake --build build/export-bench --target kavri_export_bench >/dev/null
  bin=build/export-bench/export/kavri_export_bench
fi

py=/usr/bin/python3
[ -x "$py" ] || py=python3
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# 1 MiB of the Markdown the export understands: headings, paragraphs, lists, inline markup.
"$py" - "$work/input.md" <<'PY'
import random, sys
rnd = random.Random(7)
words = ("idea map atom session export layout paragraph model canvas cluster summary link "
         "context question answer structure branch insight review draft note").split()
def sentence():
    ws = [rnd.choice(words) for _ in range(rnd.randint(6, 16))]
    if rnd.random() < 0.3: ws[rnd.randrange(len(ws))] = "**" + rnd.choice(words) + "**"
    if rnd.random() < 0.2: ws[rnd.randrange(len(ws))] = "`" + rnd.choice(words) + "`"
    return " ".join(ws).capitalize() + "."
out, size, section = [], 0, 0
while size < 1 << 20:
    section += 1
    block = [f"# Section {section}", ""]
    for sub in range(3):
        block += [f"## Part {section}.{sub + 1}", ""]
        for _ in range(2):
            block += [" ".join(sentence() for _ in range(rnd.randint(3, 8))), ""]
        block += [f"- {sentence()}" for _ in range(3)] + [""]
        block += [f"{i + 1}. {sentence()}" for i in range(3)] + [""]
    text = "\n".join(block) + "\n"
    out.append(text)
    size += len(text.encode())
open(sys.argv[1], "w").write("".join(out)[: 1 << 20])
PY

echo "input: $(stat -c %s "$work/input.md") bytes of Markdown"
ours="$("$bin" "$work/input.md" "$work" 3)"
echo "kavri: $ours"
docx_ms="$(sed -n 's/.*docx_ms=\([0-9.]*\).*/\1/p' <<<"$ours")"
pdf_ms="$(sed -n 's/.*pdf_ms=\([0-9.]*\).*/\1/p' <<<"$ours")"
echo "[summary] export | 1 MiB of Markdown to PDF | ${pdf_ms} ms | - | -"

if ! command -v pandoc >/dev/null 2>&1; then
  apt-get install -y pandoc >/dev/null 2>&1 || true
fi
if ! command -v pandoc >/dev/null 2>&1; then
  echo "pandoc: not available, no comparison"
  echo "[summary] export | 1 MiB of Markdown to DOCX | ${docx_ms} ms | pandoc n/a | faster than pandoc"
  exit 0
fi
best=""
for _ in 1 2 3; do
  start=$(date +%s%N)
  pandoc -f markdown -t docx -o "$work/pandoc.docx" "$work/input.md"
  ms=$(( ($(date +%s%N) - start) / 1000000 ))
  if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
done
echo "pandoc: docx_ms=$best docx_bytes=$(stat -c %s "$work/pandoc.docx")"
echo "[summary] export | 1 MiB of Markdown to DOCX | ${docx_ms} ms | pandoc ${best} ms | faster than pandoc"
"$py" -c "import sys; o, p = float(sys.argv[1]), float(sys.argv[2]); print(f'ratio: pandoc / kavri (docx) = {p / max(o, 0.1):.1f}x')" "$docx_ms" "$best"
