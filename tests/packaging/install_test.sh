#!/usr/bin/env bash
# `cmake --install` of a built tree into a throwaway DESTDIR: exactly the programs and the files that go with
# them land there, the installed postlift-cli runs, and the desktop, AppStream and man page files pass their
# validators (each skipped, with a note, where its tool is missing).
# Usage: install_test.sh BUILD_DIR [CMAKE]
set -euo pipefail

build=$1
cmake=${2:-cmake}
destdir=$(mktemp -d)
trap 'rm -rf "$destdir"' EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

DESTDIR=$destdir "$cmake" --install "$build" --prefix /usr >/dev/null

expected=(
    usr/bin/postlift
    usr/bin/postlift-cli
    usr/share/applications/postlift.desktop
    usr/share/bash-completion/completions/postlift-cli
    usr/share/doc/postlift/README.md
    usr/share/doc/postlift/changelog.gz
    usr/share/doc/postlift/copyright
    usr/share/icons/hicolor/scalable/apps/postlift.svg
    usr/share/man/man1/postlift-cli.1.gz
    usr/share/man/man1/postlift.1.gz
    usr/share/metainfo/io.github.postlift.Postlift.metainfo.xml
    usr/share/postlift/translations/postlift_en.qm
)
installed=$(cd "$destdir" && find . ! -type d | sed 's|^\./||' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [[ "$installed" != "$wanted" ]]; then
    fail "installed files differ from the expected ones (< installed, > expected):"
    diff <(echo "$installed") <(echo "$wanted") || true
fi
for program in postlift postlift-cli; do
    [[ -x $destdir/usr/bin/$program ]] || fail "usr/bin/$program is not executable"
done

version=$("$destdir/usr/bin/postlift-cli" --version) || fail "postlift-cli --version exited with $?"
[[ $version == "postlift-cli "* ]] || fail "postlift-cli --version printed \"$version\""
# The desktop program answers --version and --help as a command does, without a display.
gui=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$destdir/usr/bin/postlift" --version) ||
    fail "postlift --version exited with $?"
[[ $gui == "postlift "* ]] || fail "postlift --version printed \"$gui\""
env -u DISPLAY -u WAYLAND_DISPLAY "$destdir/usr/bin/postlift" --help | grep -q "^usage: postlift" ||
    fail "postlift --help printed no usage"

# validate [--quiet] TOOL ARGS...: runs a validator when it is installed; it must succeed and, with --quiet,
# print nothing (desktop-file-validate and groff only warn, with exit status 0).
validate() {
    local quiet=
    [[ $1 == --quiet ]] && quiet=1 && shift
    if ! command -v "$1" >/dev/null; then
        echo "skipped: $1 is not installed"
        return
    fi
    local output
    if ! output=$("$@" 2>&1) || [[ -n $quiet && -n $output ]]; then
        fail "$*:"
        echo "$output"
    fi
}
share=$destdir/usr/share
validate --quiet desktop-file-validate "$share/applications/postlift.desktop"
validate appstreamcli validate --strict --no-net "$share/metainfo/io.github.postlift.Postlift.metainfo.xml"
# The tree check also finds the desktop file the metainfo launches.
validate appstreamcli validate-tree --strict --no-net "$destdir/usr"
for page in postlift postlift-cli; do
    zcat "$share/man/man1/$page.1.gz" >"$destdir/$page.1"
    LC_ALL=C.UTF-8 validate --quiet groff -man -Tutf8 -ww -z "$destdir/$page.1"
    rm "$destdir/$page.1"
done

if ((failures > 0)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "install: ${#expected[@]} files as expected, postlift-cli runs (${version}), checks passed"
