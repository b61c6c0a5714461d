# Sourced by the build scripts: sets python_args, the CMake arguments that name
# the interpreter the extension module is built for.
#
# The module is built for pyenv's CPython 3.13.0 (Debian's python3 is another
# version); TARVO_PYTHON names another interpreter. A CPython 3.12 from pyenv,
# when there is one, lets a test show how the module refuses to load in it.

tarvo_pyenv_prefix() {
  local version=$1 root=${PYENV_ROOT:-$HOME/.pyenv}
  local pyenv
  pyenv=$(command -v pyenv || echo "$root/bin/pyenv")
  if [ -x "$pyenv" ] && "$pyenv" prefix "$version" 2>/dev/null; then
    return
  fi
  # The newest installed version that starts with the one asked for.
  local candidates=("$root"/versions/"$version"*)
  [ -d "${candidates[-1]}" ] && echo "${candidates[-1]}"
}

python_args=()
tarvo_python=${TARVO_PYTHON:-}
if [ -z "$tarvo_python" ]; then
  prefix=$(tarvo_pyenv_prefix 3.13.0 || true)
  # The interpreter itself, not pyenv's shim, which needs PYENV_VERSION to run.
  [ -n "$prefix" ] && tarvo_python="$prefix/bin/python3.13"
fi
if [ -n "$tarvo_python" ]; then
  python_args+=("-DPython_EXECUTABLE=$tarvo_python")
fi
prefix=$(tarvo_pyenv_prefix 3.12 || true)
if [ -n "$prefix" ] && [ -x "$prefix/bin/python3.12" ]; then
  python_args+=("-DTARVO_TEST_OTHER_PYTHON=$prefix/bin/python3.12")
fi
unset prefix
