#!/bin/sh
# Renders one manual page as man does and fails on any warning or on a page
# that renders to nothing.
set -u
page=$1
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
if [ -n "$warnings" ]; then
  echo "$page:"
  echo "$warnings"
  exit 1
fi
case "$text" in
  *NAME*SYNOPSIS*DESCRIPTION*) ;;
  *) echo "$page: no NAME, SYNOPSIS and DESCRIPTION"; exit 1 ;;
esac
