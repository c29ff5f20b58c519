#!/usr/bin/env bash
# Builds the Debian package with a start page served on loopback, checks its
# dependencies, desktop files and lintian verdict, unpacks it into a scratch
# root and runs the installed program under Xvfb with a home of the test's own
# until the page's init() has written a file through the bridge.
#
# BZ_PACKAGE_BUILD names the build folder (default build/package-test).
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${BZ_PACKAGE_BUILD:-build/package-test}
deadline=90
check_name=package-check.txt
check_text="init answered"

work=$(mktemp -d /tmp/bz-package-XXXXXX)
test_name=test-package
source tests/package/package_test_support.sh
cleanup() {
  end_started_processes
  rm -rf "$work"
}
trap cleanup EXIT

# The start page: it posts "init" and answers the program's init() by writing
# a file into the data folder, which is what the test waits for.
mkdir -p "$work/site/brenikzarp"
cat >"$work/site/brenikzarp/index.html" <<EOF
<!doctype html>
<meta charset="utf-8">
<title>package check</title>
<script>
function init() { api.writeFile("$check_name", "$check_text", false); }
window.external.invoke("init");
</script>
EOF
serve_folder "$work/site"

if ! deb=$(packaging/build-deb "$build" "http://127.0.0.1:${port}/brenikzarp/index.html" \
  2>"$work/build.log"); then
  cat "$work/build.log" >&2
  fail "building the package"
fi
echo "test-package: built $deb ($(stat -c %s "$deb") bytes)"

depends=$(dpkg-deb -f "$deb" Depends)
for needed in xdg-utils bubblewrap xdg-dbus-proxy libwebkit2gtk-4.1-0 libgtk-3-0; do
  [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "Depends lacks $needed: $depends"
done

# What shlibdeps and the package add must be installable here, where the program runs.
apt-get install --simulate -q "$(realpath "$deb")" >"$work/apt.log" 2>&1 ||
  fail "its dependencies do not resolve: $(cat "$work/apt.log")"
lintian --fail-on error "$deb" || fail "lintian reports errors"

root=$work/root
dpkg-deb -x "$deb" "$root"
# The application id names the AppStream component, the desktop entry and the
# icon; the running window takes it below as its class and bus name.
metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
[ "${#metainfo[@]}" -eq 1 ] && [ -f "${metainfo[0]}" ] || fail "not one AppStream file: ${metainfo[*]}"
id=$(basename "${metainfo[0]}" .metainfo.xml)
desktop=usr/share/applications/$id.desktop
version=$(dpkg-deb -f "$deb" Version)
extension=usr/lib/brenikzarp/page-extension/$version/brenikzarp-page-extension.so
for file in usr/bin/brenikzarp "$extension" "$desktop" \
  usr/share/icons/hicolor/scalable/apps/"$id".svg usr/share/metainfo/"$id".metainfo.xml \
  usr/share/man/man1/brenikzarp.1.gz; do
  [ -f "$root/$file" ] || fail "the package lacks /$file"
done
desktop-file-validate "$root/$desktop" || fail "desktop entry"
appstreamcli validate --no-net "${metainfo[0]}" || fail "AppStream metadata"
for line in "Icon=$id" "StartupWMClass=$id"; do
  grep -qx "$line" "$root/$desktop" || fail "the desktop entry lacks $line"
done
for element in "<id>$id</id>" "<launchable type=\"desktop-id\">$id.desktop</launchable>" \
  "<icon type=\"stock\">$id</icon>"; do
  grep -qF "$element" "${metainfo[0]}" || fail "the AppStream file lacks $element"
done

# Without a repository address the package subscribes to none.
for file in usr/share/keyrings usr/share/brenikzarp/brenikzarp.sources; do
  [ ! -e "$root/$file" ] || fail "the package without a repository holds /$file"
done

# The AppArmor profile parses. AppArmor 4 alone knows its user namespace rule
# (and the abi that names it); an older parser reads the rest.
profile=$root/usr/share/brenikzarp/apparmor/brenikzarp
[ -f "$profile" ] || fail "the package lacks its AppArmor profile"
grep -qE '^profile brenikzarp /usr/bin/brenikzarp flags=\(unconfined\) \{$' "$profile" ||
  fail "the profile does not attach to /usr/bin/brenikzarp: $(cat "$profile")"
grep -qx '  userns,' "$profile" || fail "the profile does not allow user namespaces"
if command -v apparmor_parser >/dev/null; then
  parsed=$profile
  if [ ! -e /etc/apparmor.d/abi/4.0 ]; then
    parsed=$work/apparmor-profile
    grep -vx -e 'abi <abi/4.0>,' -e '  userns,' "$profile" >"$parsed"
  fi
  apparmor_parser -Q -K "$parsed" >"$work/apparmor.log" 2>&1 ||
    fail "apparmor_parser refuses the profile: $(cat "$work/apparmor.log")"
  echo "test-package: apparmor_parser $(apparmor_parser --version | head -n 1 | grep -Eo '[0-9.]+$') parsed $parsed"
fi

# The package's scripts put the profile in place only where AppArmor 4 is,
# and take it away with the package.
dpkg-deb -e "$deb" "$work/control"
scratch=$work/scripts-root
for with_abi in yes no; do
  rm -rf "$scratch"
  mkdir -p "$scratch/usr/share" "$scratch/etc/apparmor.d/abi"
  cp -a "$root/usr/share/brenikzarp" "$scratch/usr/share/"
  [ "$with_abi" = no ] || touch "$scratch/etc/apparmor.d/abi/4.0"
  DPKG_ROOT=$scratch "$work/control/postinst" configure || fail "postinst configure"
  if [ "$with_abi" = yes ]; then
    cmp -s "$profile" "$scratch/etc/apparmor.d/brenikzarp" || fail "postinst left out the profile"
  else
    [ ! -e "$scratch/etc/apparmor.d/brenikzarp" ] || fail "postinst put a profile AppArmor 3 cannot read"
  fi
  [ ! -e "$scratch/etc/apt/sources.list.d/brenikzarp.sources" ] || fail "postinst wrote a source"
  DPKG_ROOT=$scratch "$work/control/prerm" remove || fail "prerm remove"
  DPKG_ROOT=$scratch "$work/control/postrm" remove || fail "postrm remove"
  [ ! -e "$scratch/etc/apparmor.d/brenikzarp" ] || fail "postrm remove left the profile"
done

start_display_and_bus
home=$work/home
mkdir -p "$home"
start_installed_program "$root" "$home"

written=$home/.local/share/BrenikZarp/$check_name
answered() { [ "$(cat "$written" 2>/dev/null)" = "$check_text" ]; }
if ! wait_for "answered init" "$program" answered; then
  wait "$program" && status=0 || status=$?
  fail "the installed program ended with status $status before init was answered:
$(cat "$work/stderr")"
fi

# The window's class and the name it holds on the bus are the application id.
window=$(DISPLAY=":$(cat "$work/display")" xdotool search --all --pid "$program" --name '^Brenik Zarp$' |
  head -n 1)
[ -n "$window" ] || fail "no window named Brenik Zarp"
properties=$(DISPLAY=":$(cat "$work/display")" xprop -id "$window" WM_CLASS _GTK_APPLICATION_ID)
for property in "WM_CLASS(STRING) = \"$id\", \"$id\"" "_GTK_APPLICATION_ID(UTF8_STRING) = \"$id\""; do
  grep -qxF "$property" <<<"$properties" || fail "the window lacks $property: $properties"
done

# The page's process loaded the page extension from beside the installed program.
grep -qlF "$root/$extension" /proc/[0-9]*/maps 2>/dev/null ||
  fail "no process of the program's loaded /$extension"

kill "$program"
wait "$program" 2>/dev/null || true
# A normal run says nothing on the terminal: this page's one operation writes no log line.
# The engine's own warnings are not the program's (a sandboxed page process, for one, warns
# when the session has no accessibility bus, as this test's has not).
own_stderr=$(grep -v -e '^\*\* (WebKit[A-Za-z]*:[0-9]*): ' -e '^$' "$work/stderr" || true)
if [ -n "$own_stderr" ] || [ -s "$work/stdout" ]; then
  fail "the program wrote to the terminal:
$(cat "$work/stdout" "$work/stderr")"
fi
echo "test-package: OK: the installed program answered init and wrote $check_name"
