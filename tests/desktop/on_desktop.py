# Runs a command on a desktop of its own (Xvfb and openbox) and returns its exit code.
import subprocess
import sys

from desktop import Desktop

desktop = Desktop()
try:
    env = dict(desktop.env, QT_QPA_PLATFORM="xcb")
    sys.exit(subprocess.run(sys.argv[1:], env=env).returncode)
finally:
    desktop.close()
