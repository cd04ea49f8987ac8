#!/usr/bin/env bash
# The bash completion of fotowellpro loads without a word on standard error,
# offers every option that `fotowellpro --help` lists, and file names only
# after the options that take a file.
#   bash_completion_test.sh COMPLETION_SCRIPT FOTOWELLPRO
set -uo pipefail
script=$1 program=$2
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

errors=$(bash --norc --noprofile -c 'source "$1"' _ "$script" 2>&1 >/dev/null)
[[ -z $errors ]] || fail "loading the script printed: $errors"

# Sourced only now: a script that fails to load fails the check above alone.
# shellcheck disable=SC1090
source "$script"
[[ $(complete -p fotowellpro) == "complete -o filenames -F _fotowellpro fotowellpro" ]] ||
  fail "not registered for fotowellpro: $(complete -p fotowellpro 2>&1)"

# Completes the command line "$@" with the cursor at its end; the words come
# as readline splits them ("--a=b" is "--a" "=" "b").
complete_words() {
  COMP_WORDS=(fotowellpro "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _fotowellpro 2>&1 || echo "status $?"
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

listed=$("$program" --help | grep -oE '^  --[a-z-]+' | tr -d ' ' | sort)
[[ $(wc -l <<<"$listed") -gt 30 ]] || fail "--help lists too few options: $listed"
[[ $(complete_words --) == "$listed" ]] || fail "'--' does not complete to --help's options"
[[ $(complete_words --hi) == --highlights ]] || fail "'--hi': $(complete_words --hi)"
[[ $(complete_words --no-p) == $'--no-pictures\n--no-posts\n--no-profile-pic' ]] ||
  fail "'--no-p': $(complete_words --no-p)"
[[ -z $(complete_words --bogus) ]] || fail "'--bogus' completes to $(complete_words --bogus)"

sandbox=$(mktemp -d)
trap 'rm -rf "$sandbox"' EXIT
cd "$sandbox" && touch session-alice stamps.ini
[[ $(complete_words --sessionfile sess) == session-alice ]] ||
  fail "no file after --sessionfile: $(complete_words --sessionfile sess)"
[[ $(complete_words --latest-stamps = st) == stamps.ini ]] ||
  fail "no file after --latest-stamps=: $(complete_words --latest-stamps = st)"
[[ $(complete_words --latest-stamps =) == $'session-alice\nstamps.ini' ]] ||
  fail "no files right after --latest-stamps=: $(complete_words --latest-stamps =)"
for option in --max-count --login --post-filter --dirname-pattern; do
  [[ -z $(complete_words "$option" s) ]] || fail "$option's value completes to a file"
done
[[ -z $(complete_words --quiet s) ]] || fail "a target completes to a file"

((failures == 0)) && echo "bash completion: all checks passed"
exit $((failures > 0))
