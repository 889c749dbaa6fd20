# Starting a test that reads the accessibility tree (AT-SPI): it must run under the Python that
# has pyatspi and inside a private D-Bus session with its own accessibility bus. Call
# bootstrap(__file__) before importing pyatspi.
import importlib.util
import os
import shutil
import subprocess
import sys


def bootstrap(script):
    """Re-runs `script` (this file, or another test that reads AT-SPI) under a Python with
    pyatspi and inside a private session bus; exits with the skip code when the machine has
    neither."""
    if importlib.util.find_spec("pyatspi") is None:
        for python in ("/usr/bin/python3",):
            if os.path.realpath(python) != os.path.realpath(sys.executable) and os.path.exists(python):
                if subprocess.run([python, "-c", "import importlib.util as u, sys; "
                                   "sys.exit(u.find_spec('pyatspi') is None)"], timeout=30).returncode == 0:
                    os.execv(python, [python, os.path.abspath(script)] + sys.argv[1:])
        print("SKIP: no Python with pyatspi (Debian: python3-pyatspi)", file=sys.stderr)
        sys.exit(77)
    if os.environ.get("SL_E2E_PRIVATE_BUS") != "1":
        if shutil.which("dbus-run-session") is None or not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
            print("SKIP: needs dbus-run-session and at-spi2-core", file=sys.stderr)
            sys.exit(77)
        env = dict(os.environ, SL_E2E_PRIVATE_BUS="1")
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        os.execvpe("dbus-run-session", ["dbus-run-session", "--", sys.executable,
                                        os.path.abspath(script)] + sys.argv[1:], env)
