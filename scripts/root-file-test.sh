#!/usr/bin/env bash
# Replacing the files of another user, run as root: owner and group kept, the ACL and the
# extended attributes copied, a set-user file keeping its owner with its bit, hard links
# of another owner written in place; as the user nobody, a shared file in a sticky folder.
# Needs the built executable (build/release/zentrok); installs acl and attr where they are
# missing. Any failure fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
exe="$root/build/release/zentrok"
[[ $(id -u) -eq 0 ]] || { echo "root-file-test: needs root"; exit 1; }
if ! command -v setfacl >/dev/null || ! command -v setfattr >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq acl attr >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cd "$work"
passed=0
failed=0
check() {
  local what=$1
  shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $what"; fi
}
wrote() { grep -q "^Wrote " "$1"; }

seq 1 3000 >list.txt
"$exe" a list.txt packed.ztk >/dev/null
"$exe" d packed.ztk expected.txt >/dev/null

# Owner, group, mode, ACL and an extended attribute of a user's file.
echo old >owned.txt
chown 65534:65534 owned.txt
chmod 640 owned.txt
setfacl -m u:daemon:rw owned.txt
setfattr -n user.note -v kept owned.txt
acl_before=$(getfacl -c owned.txt)
"$exe" d packed.ztk owned.txt >owned.console
check "the user's file is replaced" wrote owned.console
check "its content is new" cmp -s owned.txt expected.txt
check "its owner and group are kept" test "$(stat -c %u:%g owned.txt)" = 65534:65534
check "its ACL is kept" test "$(getfacl -c owned.txt)" = "$acl_before"
check "its extended attribute is kept" test "$(getfattr --only-values -n user.note owned.txt)" = kept

# A set-user file of the user: the owner stays, and so does the bit.
echo old >setuid.bin
chown 65534:65534 setuid.bin
chmod 4755 setuid.bin
"$exe" d packed.ztk setuid.bin >setuid.console
check "the set-user file is replaced" wrote setuid.console
check "it keeps its owner and its mode" test "$(stat -c %u:%a setuid.bin)" = 65534:4755

# Hard links of another user: written in place, both names see the new content.
echo old >linked.txt
ln linked.txt second-name.txt
chown 65534:65534 linked.txt
inode=$(stat -c %i linked.txt)
"$exe" d packed.ztk linked.txt >linked.console
check "the linked file is written" wrote linked.console
check "in place" test "$(stat -c %i:%h:%u linked.txt)" = "$inode:2:65534"
check "its second name sees the new content" cmp -s second-name.txt expected.txt

# As nobody: a file of nobody's in a sticky folder of root's is written in place, a
# read-only file is refused.
mkdir sticky
chmod 1777 sticky
echo old >sticky/shared.txt
chmod 666 sticky/shared.txt
echo old >sticky/own.txt
chown 65534:65534 sticky/own.txt
chmod 444 sticky/own.txt
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
as_nobody "$exe" d packed.ztk sticky/shared.txt >shared.console
check "a shared file of root's in a sticky folder is written" wrote shared.console
check "with the new content, still root's" \
  test "$(cmp -s sticky/shared.txt expected.txt && stat -c %u sticky/shared.txt)" = 0
as_nobody "$exe" d packed.ztk sticky/own.txt >own.console
check "a read-only file is refused" grep -qF 'Cannot open "sticky/own.txt" for output.' own.console
check "and kept" test "$(cat sticky/own.txt)" = old
check "no temporary file is left" test -z "$(find . -name '*.zentrok-*' -o -name '*.runs-*')"

echo "root-file-test: $passed passed, $failed failed"
((failed == 0))
