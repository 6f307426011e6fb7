#!/usr/bin/env bash
# Line coverage of the parsers by the fuzz corpus, with clang's source-based coverage: builds the
# fuzz targets in build-cov (-fprofile-instr-generate -fcoverage-mapping, no sanitizers), runs each
# once over its corpus (build-fuzz/corpus/<target>, which scripts/fuzz.sh grows, and its seeds in
# tests/fuzz/seeds) and prints the coverage of the files that take bytes from the network:
#   scripts/fuzz-coverage.sh
# The whole report, line by line, is written to build-cov/html/index.html.
set -euo pipefail
# shellcheck source=scripts/setup.sh
. "$(dirname "$0")/setup.sh"
cd "$(dirname "$0")/.."
install_groups build fuzz
# llvm-profdata and llvm-cov of the same version as clang.
if ! dpkg-query -W -f='${Status}' llvm-14 2>/dev/null | grep -q "install ok installed"; then
  echo "Installing llvm-14 with apt-get."
  wait_for_package_locks
  as_root apt-get -o DPkg::Lock::Timeout=1200 update
  as_root env DEBIAN_FRONTEND=noninteractive \
    apt-get -o DPkg::Lock::Timeout=1200 install -y --no-install-recommends llvm-14
fi

build="build-cov"
flags="-fprofile-instr-generate -fcoverage-mapping"
targets=$(basename -s .cpp tests/fuzz/fuzz_*.cpp)
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DTOLMAR_FUZZ=ON -DBUILD_TESTING=OFF \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link $flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" -j2 --target $targets >/dev/null

# The files where bytes from the network are taken apart.
parsers=(link/LineAssembler.h wire/LineCodec.cpp wire/ModemRecord.cpp wire/ReadReply.cpp wire/Reply.cpp
         controller/ModemSession.cpp)
rm -rf "$build/profiles"
mkdir -p "$build/profiles"
objects=()
for target in $targets; do
  inputs=()
  for dir in "build-fuzz/corpus/$target" "tests/fuzz/seeds/$target"; do
    [ -d "$dir" ] && inputs+=("$dir")
  done
  [ -d "build-fuzz/corpus/$target" ] || echo "$target: no corpus in build-fuzz yet (scripts/fuzz.sh makes one); seeds only"
  count=$(find "${inputs[@]}" -type f | wc -l)
  LLVM_PROFILE_FILE="$build/profiles/$target.profraw" \
    "$build/tests/fuzz/$target" -runs=0 "${inputs[@]}" >"$build/profiles/$target.log" 2>&1
  echo "$target: $count inputs run"
  objects+=(-object "$build/tests/fuzz/$target")
done
llvm-profdata-14 merge -sparse "$build"/profiles/*.profraw -o "$build/profiles/merged.profdata"
# The first binary goes without -object.
llvm-cov-14 report "${objects[@]:1}" -instr-profile="$build/profiles/merged.profdata" "${parsers[@]}"
llvm-cov-14 show "${objects[@]:1}" -instr-profile="$build/profiles/merged.profdata" -format=html \
  -output-dir="$build/html" "${parsers[@]}" >/dev/null
echo "line by line: $build/html/index.html"
