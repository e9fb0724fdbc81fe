#!/bin/sh
# The demo: runs kovran on the example station. Filled in with the run driver.
echo "demo: $1"
