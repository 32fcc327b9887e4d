#!/usr/bin/env bash
# What an LV2 host reads from the bundle's description, through lilv as hosts do: the vendor's web
# address and e-mail (empty, they resolve to the bundle's own path) and the one preset, named "Untitled".
#
# usage: lv2_bundle_description.sh <LV2 bundle> <plug-in URI>
set -euo pipefail

bundle="$1"
uri="$2"

fail()
{
    echo "FAIL: $*" >&2
    exit 1
}

info="$(LV2_PATH="$(dirname "$bundle")" lv2info "$uri")"
echo "$info" | grep -E "Author|Email|Homepage|Presets|Untitled" || true

echo "$info" | grep -Eq "^[[:space:]]*Author Homepage:[[:space:]]*https://halvorsand\.example\.com/?$" ||
    fail "the vendor's homepage is not https://halvorsand.example.com"
echo "$info" | grep -Eq "^[[:space:]]*Author Email:[[:space:]]*mailto:support@halvorsand\.example\.com$" ||
    fail "the vendor's e-mail is not mailto:support@halvorsand.example.com"

# The preset list: one preset, labelled "Untitled".
presets="$(echo "$info" | sed -n '/^[[:space:]]*Presets:/,$p')"
echo "$presets" | grep -q "Untitled" || fail "the one preset is not listed as Untitled: $presets"
echo "The bundle names the vendor and the Untitled preset"
