#!/usr/bin/env bash
# libtzcrypto.so exports exactly what the public headers mark TZCRYPTO_API, and the headers mark
# every routine, table and class they declare.
#   exports_test.sh <libtzcrypto.so> <source folder> <public header>...
set -euo pipefail
export LC_ALL=C  # one order for sort and comm
library=$1 source=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# What the headers declare at file scope, and what they mark.
for header in "$@"; do
  [ "$header" = crypto/tzcrypto_export.h ] && continue
  # A declaration starts in the first column; the program, not the library, defines global_sha_digest.
  grep -nE '^(class [A-Za-z_]+[^;]*\{|extern |[A-Za-z_][A-Za-z_0-9:<>*& ]* \**[a-z_0-9]+\()' "$source/$header" |
    grep -vE '^[0-9]+:(constexpr|static_assert|using|typedef|return) |global_sha_digest' |
    grep -v TZCRYPTO_API | sed "s|^|$header:|" >> "$work/unmarked" || true
  sed -nE 's/^class TZCRYPTO_API ([A-Za-z_0-9]+).*/\1/p; s/^extern TZCRYPTO_API const [a-z_0-9]+ ([a-z_0-9]+)\[.*/\1/p;
           s/^TZCRYPTO_API [^(]*[ *]([a-z_0-9]+)\(.*/\1/p' "$source/$header" >> "$work/declared"
done
if [ -s "$work/unmarked" ]; then
  fail "declarations without TZCRYPTO_API:"
  cat "$work/unmarked"
fi
sort -u -o "$work/declared" "$work/declared"
[ "$(wc -l < "$work/declared")" -gt 50 ] || fail "found only $(wc -l < "$work/declared") marked declarations"

# What the library exports, each reduced to its routine, table or class. Left aside: weak
# copies of the standard library's templates (libstdc++ gives namespace std default visibility)
# and the type descriptors the compiler emits for the sanitizers; every module that uses them
# carries them, and the dynamic linker keeps one.
nm -D --defined-only "$library" | awk '{ print $2 }' > "$work/types"
nm -D --defined-only "$library" | awk '{ print $3 }' | c++filt > "$work/names"
paste -d ' ' "$work/types" "$work/names" | awk -v declared="$(paste -sd ' ' "$work/declared")" '
  BEGIN { split(declared, names, " "); for (i in names) ours[names[i]] = 1 }
  { weak = $1 ~ /^[WVu]$/; name = substr($0, 3) }
  name ~ /^(_init|_fini|_edata|_end|__bss_start)$/ { next }
  weak && name ~ /^[^(]*std::/ { next }
  weak && match(name, /^typeinfo (name )?for /) && !(substr(name, RLENGTH + 1) in ours) { next }
  { print name }' > "$work/exported"
sed -E 's/^(vtable|typeinfo|typeinfo name) for //; s/\(.*//; s/::.*//' "$work/exported" | sort -u > "$work/exported_names"

for name in $(comm -23 "$work/exported_names" "$work/declared"); do
  fail "exports $name, which no public header marks: $(grep -m1 -E "^((vtable|typeinfo|typeinfo name) for )?$name\b" "$work/exported")"
done
for name in $(comm -13 "$work/exported_names" "$work/declared"); do
  fail "$name is marked in a public header but not exported"
done
for class in $(sed -nE 's/^class TZCRYPTO_API ([A-Za-z_0-9]+).*/\1/p' "${@/#/$source/}"); do
  for what in "vtable for $class" "typeinfo for $class"; do
    grep -qxF "$what" "$work/exported" || fail "$what is not exported"
  done
done

echo "$(wc -l < "$work/exported") symbols exported, $(wc -l < "$work/declared") names declared"
echo "$((failures == 0)) passed, $((failures != 0)) failed"
[ "$failures" -eq 0 ]
