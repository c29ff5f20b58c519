#!/usr/bin/env bash
# Builds two versions of the package, subscribed to a repository on loopback
# signed with a key the test makes, and checks the update road end to end:
# apt installs the first version from the repository, the installed program
# runs, and apt takes the second version once it is published. Before that, a
# repository whose InRelease another key signed, whose Packages was altered
# after signing, or whose package differs from what Packages says is refused,
# and the first version stays. The program that runs through its own upgrade
# keeps answering with whole values after its page's process is killed, and
# that process never loads the newer build's page extension.
#
# apt and dpkg work on a scratch root of the test's own: apt's configuration,
# lists, cache and dpkg's database live in the test's folder (APT_CONFIG names
# a configuration that reads nothing of the machine's), the database starts as
# a copy of the machine's so that the program's dependencies count as
# installed, and dpkg installs into the scratch root (--root) and runs the
# package's scripts there without chroot (DPKG_ROOT). Nothing of the machine
# changes.
#
# BZ_PACKAGE_BUILD names the build folder (default build/package-test, the
# package test's, so that after it the two versions compile little).
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${BZ_PACKAGE_BUILD:-build/package-test}
deadline=90
first=0.1.0+upgrade1
second=0.1.0+upgrade2
large_size=$((4 * 1024 * 1024))

work=$(mktemp -d /tmp/bz-upgrade-XXXXXX)
test_name=test-upgrade
source tests/package/package_test_support.sh
cleanup() {
  end_started_processes
  # gpg started an agent for the test's keyring.
  if [ -d "$work/gnupg" ]; then
    GNUPGHOME=$work/gnupg gpgconf --kill all 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Throw-away keys: the repository's, and another that signs nothing apt trusts.
export GNUPGHOME=$work/gnupg
mkdir -m 0700 "$GNUPGHOME"
new_key() {
  gpg --batch --quiet --passphrase '' --quick-generate-key "$1" ed25519 sign never 2>/dev/null
  gpg --batch --with-colons --list-secret-keys "$1" 2>/dev/null |
    awk -F: '$1 == "fpr" { print $10; exit }'
}
key=$(new_key "upgrade test <repository@upgrade.test>")
other_key=$(new_key "upgrade test <other@upgrade.test>")
export BRENIKZARP_SIGNING_KEY=$key

# The start page reads a file larger than a statement carries and writes what
# it got: the page extension hands such a value when the page's process has
# it, the window's statement when not; either way it must arrive whole.
site=$work/site
mkdir -p "$site/brenikzarp"
cat >"$site/brenikzarp/index.html" <<EOF
<!doctype html>
<meta charset="utf-8">
<title>upgrade check</title>
<script>
var api = {
  readFileOnSuccess: function () {
    var text = api.data.FileData;
    var whole = text.length === $large_size && text.startsWith("head:") && text.endsWith(":tail");
    api.writeFile("check.txt", (whole ? "whole " : "broken ") + text.length, false);
  },
};
function init() { api.readFile("large.txt"); }
window.external.invoke("init");
</script>
EOF
serve_folder "$site"
page_url=http://127.0.0.1:$port/brenikzarp/index.html
repository_url=http://127.0.0.1:$port/repository

# Two versions of the program in one build folder; only the version tells
# them apart, so the second compiles little.
build_version() {
  local version=$1
  local deb
  if ! deb=$(BRENIKZARP_VERSION=$version packaging/build-deb "$build" "$page_url" \
    "$repository_url" 2>"$work/build.log"); then
    cat "$work/build.log" >&2
    fail "building version $version"
  fi
  mkdir -p "$work/built"
  cp "$deb" "$work/built/"
  echo "$work/built/$(basename "$deb")"
}
start=$SECONDS
deb1=$(build_version "$first")
deb2=$(build_version "$second")
echo "test-upgrade: built $(basename "$deb1") and $(basename "$deb2") in $((SECONDS - start)) s"
lintian --fail-on error,warning "$deb1" >"$work/lintian.log" 2>&1 ||
  fail "lintian on the subscribed package: $(cat "$work/lintian.log")"

# The scratch root and apt's folders.
root=$work/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$work/apt/lists/partial" "$work/apt/cache/archives/partial" \
  "$work/apt/conf.d" "$work/apt/preferences.d" "$work/apt/sources.list.d" "$work/apt/log"
cp /var/lib/dpkg/status "$admin/status"
cp /var/lib/dpkg/info/*.list "$admin/info/"
touch "$admin/available"
cat >"$work/apt/apt.conf" <<EOF
Dir::Etc::Parts "$work/apt/conf.d";
Dir::Etc::Preferences "$work/apt/preferences";
Dir::Etc::PreferencesParts "$work/apt/preferences.d";
Dir::Etc::SourceList "$work/apt/sources.list";
Dir::Etc::SourceParts "$work/apt/sources.list.d";
Dir::Etc::Trusted "$work/apt/trusted.gpg";
Dir::Etc::TrustedParts "$work/apt/trusted.gpg.d";
Dir::State "$work/apt";
Dir::State::Lists "$work/apt/lists";
Dir::State::status "$admin/status";
Dir::Cache "$work/apt/cache";
Dir::Log "$work/apt/log";
APT::Sandbox::User "root";
APT::Get::Assume-Yes "true";
Acquire::Languages "none";
Acquire::Retries "0";
DPkg::Options { "--root=$root"; "--force-script-chrootless"; "--log=$work/dpkg.log"; };
DPkg::Path "/usr/sbin:/usr/bin:/sbin:/bin";
EOF
export APT_CONFIG=$work/apt/apt.conf
: >"$work/apt/sources.list"
apt_get() {
  apt-get -q "$@" >"$work/apt.out" 2>&1
}
installed_version() {
  dpkg-query --admindir="$admin" -W -f='${db:Status-Status} ${Version}' brenikzarp 2>/dev/null || true
}

# The repository served is one of the test's folders, put in its place whole.
serve() {
  rm -rf "$site/repository"
  cp -a "$1" "$site/repository"
}

publish() {
  scripts/publish "$@" 2>>"$work/publish.log" || fail "publish: $(cat "$work/publish.log")"
}

publish "$work/repository" "$deb1"
serve "$work/repository"

# The user's one command names the repository by hand the first time, as
# installing from the downloaded package would; from then on the package's own
# source does.
gpg --batch --export "$key" >"$work/first-key.pgp"
cat >"$work/apt/sources.list.d/first.sources" <<EOF
Types: deb
URIs: $repository_url
Suites: stable
Components: main
Signed-By: $work/first-key.pgp
EOF
apt_get update || fail "apt-get update: $(cat "$work/apt.out")"
apt_get install brenikzarp || fail "apt-get install: $(cat "$work/apt.out")"
[ "$(installed_version)" = "installed $first" ] || fail "installed: $(installed_version)"
echo "test-upgrade: apt installed $first"

# The package subscribed the scratch root to the repository with the key.
installed_source=$root/etc/apt/sources.list.d/brenikzarp.sources
[ -f "$installed_source" ] || fail "no /etc/apt/sources.list.d/brenikzarp.sources"
keyring=/usr/share/keyrings/brenikzarp-archive-keyring.pgp
for line in "Types: deb" "URIs: $repository_url" "Suites: stable" "Components: main" \
  "Signed-By: $keyring"; do
  grep -qxF "$line" "$installed_source" || fail "the source lacks $line: $(cat "$installed_source")"
done
keys=$(gpg --batch --with-colons --show-keys "$root$keyring" 2>/dev/null)
grep -q "^fpr:*$key:" <<<"$keys" || fail "the installed keyring does not hold $key"
[ "$(grep -c '^pub:' <<<"$keys")" = 1 ] || fail "the installed keyring holds more than one key"
# apt reads the key from the scratch root: the source is the package's own,
# with the keyring's path beneath that root.
rm "$work/apt/sources.list.d/first.sources"
sed "s|^Signed-By: |Signed-By: $root|" "$installed_source" >"$work/apt/sources.list.d/brenikzarp.sources"

# The installed program runs under Xvfb with a home of the test's own.
start_display_and_bus

home=$work/home
data=$home/.local/share/BrenikZarp
mkdir -p "$data"
python3 -c "
import sys
size = int(sys.argv[2])
body = ('0123456789abcdef' * (size // 16 + 1))[: size - len('head:') - len(':tail')]
open(sys.argv[1], 'w').write('head:' + body + ':tail')" "$data/large.txt" "$large_size"
start_installed_program "$root" "$home"

checked() { [ -s "$data/check.txt" ]; }
check_whole() {
  if ! wait_for "$1" "$program" checked; then
    fail "the program ended before $1: $(cat "$work/stderr")"
  fi
  [ "$(cat "$data/check.txt")" = "whole $large_size" ] || fail "$1: $(cat "$data/check.txt")"
}
check_whole "the first version's answer"

# The page's process: the one that maps the first version's page extension.
installed_extension() {
  dpkg-query --admindir="$admin" -L brenikzarp | grep '/brenikzarp-page-extension\.so$' | sed "s|^|$root|"
}
extension1=$(installed_extension)
[ "$extension1" = "$root/usr/lib/brenikzarp/page-extension/$first/brenikzarp-page-extension.so" ] ||
  fail "the page extension is not in its version's folder: $extension1"
# Processes end while grep reads the others' maps.
page_process() { { grep -lF "$extension1" /proc/[0-9]*/maps 2>/dev/null || true; } | head -n 1 | cut -d/ -f3; }
page=$(page_process)
[ -n "$page" ] || fail "no process of the program's maps $extension1"

# Each of these repositories holds the second version, but one of apt's checks
# refuses it; the first version stays installed.
publish "$work/repository" "$deb2"
cp -a "$work/repository" "$work/other-key"
gpg --batch --yes --local-user "$other_key" --clearsign \
  --output "$work/other-key/dists/stable/InRelease" "$work/other-key/dists/stable/Release"
gpg --batch --yes --local-user "$other_key" --armor --detach-sign \
  --output "$work/other-key/dists/stable/Release.gpg" "$work/other-key/dists/stable/Release"
cp -a "$work/repository" "$work/altered-index"
packages=$work/altered-index/dists/stable/main/binary-$(dpkg --print-architecture)/Packages
# Another version of the same length: only the checksums tell.
sed -i "s/^Version: ${second%?}2\$/Version: ${second%?}9/" "$packages"
grep -qx "Version: ${second%?}9" "$packages" || fail "altering $packages"
xz -9 -f -k "$packages"
cp -a "$work/repository" "$work/altered-package"
pool_deb=$(find "$work/altered-package/pool" -name "brenikzarp_${second}_*.deb")
printf 'X' | dd of="$pool_deb" bs=1 seek=$(($(stat -c %s "$pool_deb") / 2)) conv=notrunc status=none
# apt refuses by keeping the lists it had (a warning, status 0, for a bad
# signature) or by failing (a checksum); what counts is that the first version
# stays, and that apt said why.
refused() {
  local what=$1 update=0 upgrade=0
  serve "$work/$what"
  rm -f "$work/apt/cache/archives/"*.deb
  apt-get -q update >"$work/update.out" 2>&1 || update=$?
  apt-get -q install --only-upgrade brenikzarp >"$work/upgrade.out" 2>&1 || upgrade=$?
  [ "$(installed_version)" = "installed $first" ] ||
    fail "$what: apt took it, installed $(installed_version): $(cat "$work/update.out" "$work/upgrade.out")"
  local said
  said=$(grep -hE '^(E|W|Err):' "$work/update.out" "$work/upgrade.out" || true)
  [ -n "$said" ] || fail "$what: apt said nothing: $(cat "$work/update.out" "$work/upgrade.out")"
  echo "test-upgrade: refused $what (update $update, upgrade $upgrade), $first stays; apt said:"
  sed 's/^/  /' <<<"$said"
}
refused other-key
refused altered-index
refused altered-package

serve "$work/repository"
apt_get update || fail "apt-get update: $(cat "$work/apt.out")"
apt_get install --only-upgrade brenikzarp || fail "the upgrade: $(cat "$work/apt.out")"
[ "$(installed_version)" = "installed $second" ] || fail "after the upgrade: $(installed_version)"
echo "test-upgrade: apt upgraded to $second"
[ -f "$installed_source" ] || fail "the upgrade lost the source"
extension2=$(installed_extension)

# The first version's program, still running, loses its page's process: it
# loads the start page again, and that page's process must not take the
# second version's extension, whose messages it need not share.
rm -f "$data/check.txt"
kill -KILL "$page"
check_whole "the answer after the page's process was killed"
inode2=$(stat -c %i "$extension2")
for maps in /proc/[0-9]*/maps; do
  if awk -v inode="$inode2" '$5 == inode && $6 ~ /brenikzarp-page-extension/ { found = 1 } END { exit !found }' \
    "$maps" 2>/dev/null; then
    fail "a process of the first version's program loaded the second version's page extension"
  fi
done
echo "test-upgrade: the running $first answered whole after its page's process was killed"
[ ! -e "$extension1" ] || fail "the upgrade left the first version's page extension"

kill "$program"
wait "$program" 2>/dev/null || true

# Removing takes the source and the key away; purging leaves nothing.
apt_get remove brenikzarp || fail "apt-get remove: $(cat "$work/apt.out")"
for file in "$installed_source" "$root$keyring" "$root/usr/bin/brenikzarp"; do
  [ ! -e "$file" ] || fail "the removal left $file"
done
apt_get purge brenikzarp || fail "apt-get purge: $(cat "$work/apt.out")"
left=$(find "$root" -type f ! -path "$admin/*" | head -n 5)
[ -z "$left" ] || fail "the purge left files: $left"
[ -z "$(installed_version)" ] || [ "$(installed_version)" = "not-installed " ] ||
  fail "after the purge: $(installed_version)"
echo "test-upgrade: OK"
