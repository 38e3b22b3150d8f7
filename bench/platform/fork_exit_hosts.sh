# Sourced by the fork-exit scripts: from the build folder $build, the hosts
# (fork_exit_host, fork_exit_linked_host), the folder of the libraries, our
# libraries, and outsideOf <library>..., the outside libraries the named
# libraries of ours need, by the names ours ask for.
host="$(find "$build" -name fork_exit_host -type f -perm -u+x | head -n 1)"
linked="$(find "$build" -name fork_exit_linked_host -type f -perm -u+x | head -n 1)"
folder="$(dirname "$(find "$build" -name libKivData.so -print -quit)")"
ours=(libKivOs.so libKivFastLoggerPrivate.so libKivData.so libKiv3DData.so libKiv3DFileOperation.so
      libKivImageOperation.so libKivResample.so libPictureCanvas.so libDeviceLogic.so)
outsideOf() {
  for lib in "$@"; do
    readelf -d "$folder/$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
  done | grep -v -e '^libKiv' -e '^libPictureCanvas' -e '^libDeviceLogic' \
               -e '^libc\.so' -e '^libm\.so' -e '^libgcc_s' -e '^libstdc++' | awk '!seen[$0]++'
}
