#!/usr/bin/env bash
# Checks the library's reference pages in MAN3_DIR against the public headers given: every
# routine, table, constant, type, class and record they declare for callers has a page or a link
# to one, no link is broken, and every page renders with groff's warnings as errors, for a
# terminal (as man shows it) and for print.
#   check_pages.sh MAN3_DIR HEADER...
set -euo pipefail
man3=$1
shift
extension=3tzcrypto
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

names=$(sed -nE \
  -e 's/^TZCRYPTO_API [^(]*[^A-Za-z_0-9]([A-Za-z_0-9]+)\(.*/\1/p' \
  -e 's/^extern [^(]*[^A-Za-z_0-9]([A-Za-z_0-9]+)(\[.*)?;.*/\1/p' \
  -e 's/^class TZCRYPTO_API ([A-Za-z_0-9]+).*/\1/p' \
  -e 's/^struct ([A-Za-z_0-9]+) \{.*/\1/p' \
  -e 's/^enum ([A-Za-z_0-9]+).*/\1/p' \
  -e 's/^  ([A-Z][A-Z_0-9]+) = -?[0-9]+,.*/\1/p' \
  -e 's/^constexpr [^=(]*[^A-Za-z_0-9]([A-Za-z_0-9]+)( =|\().*/\1/p' \
  -e 's/^using ([A-Za-z_0-9]+) =.*/\1/p' \
  "$@" | sort -u)
# A canary of each kind, so that a pattern gone wrong cannot pass for pages found.
for name in rsa_transform small_primes CryptoKey bignum crypto_error_code CRYPTO_ERR_CLOCK \
            ENTROPY_READ_LIMIT des_schedule_size next_byte_fn; do
  grep -qx "$name" <<< "$names" || fail "the headers' names, as read here, lack $name"
done
count=0
for name in $names; do
  count=$((count + 1))
  [ -e "$man3/$name.$extension.gz" ] || fail "no page for $name"
done

while read -r link; do fail "broken link: $link"; done < <(find "$man3" -xtype l)

pages=0
for page in "$man3"/*."$extension".gz; do
  [ -L "$page" ] && continue
  pages=$((pages + 1))
  for device in utf8 ps; do
    warnings=$(zcat "$page" | groff -man -ww -z -T"$device" 2>&1) || fail "groff failed on $page"
    [ -z "$warnings" ] || fail "$(basename "$page") for $device: $warnings"
  done
done
[ "$pages" -gt 0 ] || fail "no pages in $man3"

echo "$count names, $pages pages: $failures failures"
[ "$failures" -eq 0 ]
