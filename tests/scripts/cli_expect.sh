# Command-line cases of one program, sourced by its cli_test.sh:
#   expect STATUS STREAM PATTERN ARG...
# runs the program (in $program) with ARG..., and checks its exit status and
# that PATTERN (grep -E; "" for nothing at all) is in STREAM (out or err; the
# other stream must be empty unless STREAM is "any"). done_cases ends the
# script with its verdict.
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }

expect() {
  want_status=$1 stream=$2 pattern=$3
  shift 3
  timeout 20 "$program" "$@" >"$work/.out" 2>"$work/.err" </dev/null
  got=$?
  [ "$got" = "$want_status" ] || fail "$(basename "$program") $*: exit status $got, not $want_status"
  case $stream in
    out) wanted=$work/.out other=$work/.err ;;
    err) wanted=$work/.err other=$work/.out ;;
    *) cat "$work/.err" >>"$work/.out"; wanted=$work/.out other=/dev/null ;;
  esac
  if [ -z "$pattern" ]; then
    [ -s "$wanted" ] && fail "$(basename "$program") $*: wrote on $stream: $(cat "$wanted")"
  else
    grep -Eq -- "$pattern" "$wanted" ||
      fail "$(basename "$program") $*: no \"$pattern\" on $stream: $(cat "$wanted")"
  fi
  [ -s "$other" ] && fail "$(basename "$program") $*: wrote to the other stream: $(cat "$other")"
  return 0
}

done_cases() {
  [ $failures -eq 0 ] && echo "$(basename "$program") command line: ok"
  [ $failures -eq 0 ]
}
