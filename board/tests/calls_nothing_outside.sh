#!/bin/sh
# Fails when the archive $2 needs a symbol that none of its own members defines, instrumentation
# of sanitizer, coverage and fuzz builds aside. $1 is the nm to use.
nm=$1
archive=$2
defined=$("$nm" --defined-only "$archive") || exit 1
undefined=$("$nm" -u "$archive") || exit 1
own=$(echo "$defined" | awk 'NF >= 3 { print $NF }' | sort -u)
needed=$(echo "$undefined" | awk 'NF && !/:$/ { print $NF }' | sort -u)
outside=$(echo "$needed" | grep -v -x -F "$own" |
  grep -v -E '^(__asan|__ubsan|__tsan|__msan|__lsan|__sanitizer|__gcov|__llvm|__stack_chk_fail|_GLOBAL_OFFSET_TABLE_)')
if [ -n "$outside" ]; then
  echo "the board's rules call outside themselves:"
  echo "$outside"
  exit 1
fi
exit 0
