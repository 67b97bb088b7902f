#!/usr/bin/env bash
# The bash completion of postlift-cli, called as bash calls it: COMP_WORDS and COMP_CWORD set, COMPREPLY read.
# Usage: completion_test.sh COMPLETION_FILE
set -u
# shellcheck source=/dev/null
source "$1"

failures=0

# expect "WORDS BEFORE THE CURSOR" "CURRENT WORD" [EXPECTED CANDIDATE...] (in any order)
expect() {
    local -a before
    read -ra before <<<"$1"
    COMP_WORDS=(postlift-cli "${before[@]}" "$2")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _postlift_cli
    shift 2
    local got wanted
    got=$(for c in "${COMPREPLY[@]}"; do echo "[$c]"; done | sort)
    wanted=$(for c in "$@"; do echo "[$c]"; done | sort)
    if [[ "$got" != "$wanted" ]]; then
        echo "FAIL: postlift-cli ${COMP_WORDS[*]:1}: got" "${got//$'\n'/ }" "wanted" "${wanted//$'\n'/ }"
        failures=$((failures + 1))
    fi
}

# Commands and global options, also after the global options.
expect "" "" config filters labels list upload verify contacts auth help
expect "" "-" --ini --verbose --quiet --help --version
expect "--ini my.ini --quiet" "u" upload
expect "--ini = my.ini" "u" upload
expect "--verbose" "--" --ini --verbose --quiet --help --version

# Sub-commands, and COMMAND --help only right after the command.
expect "config" "" show set get --help
expect "auth" "" url code browser status forget --help
expect "filters" "" list add remove move --help
expect "labels" "-" --create --help
expect "labels --create" ""
expect "auth code" ""
expect "list" "" --json --verbose --quiet --help
expect "list --json" "" --verbose --quiet
expect "verify" "--j" --json
expect "upload --quiet" "" --recheck --verbose --quiet
expect "upload --recheck" "" --verbose --quiet

# Settings names for config get/set; the section ignores case as the program does.
expect "config set" "E" EmlSend EmlFile
expect "config get emlsend" "R" RcvLabel RetryCount
expect "config set Imap4 Port" ""
expect "config show" ""

# filters add: options not given yet, and the choices of --match and --mail.
expect "filters add" "--m" --mailbox --match --mail
expect "filters add --mailbox Bills --off" "--" --header --text --match --mail --caption --groups
expect "filters add --match" "" is contains lacks
expect "filters add --header Subject --mail" "r" received
expect "filters add --mailbox" ""
expect "filters remove" ""

# help COMMAND.
expect "help" "" config filters labels list upload verify contacts auth
expect "help upload" ""

# --ini completes file names, separate or joined with "=" (which bash makes a word of its own).
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
touch "$folder/postlift.ini" "$folder/other file.ini"
expect "--ini" "$folder/p" "$folder/postlift.ini"
expect "--ini =" "$folder/o" "$folder/other file.ini"
expect "" "--ini=$folder/o" "--ini=$folder/other file.ini"
expect "list --ini" "$folder/" "$folder/postlift.ini" "$folder/other file.ini"

if ((failures > 0)); then
    echo "$failures completion(s) wrong"
    exit 1
fi
echo "completion: all as expected"
