# Test support: a private Icecast server (Debian's icecast2) on 127.0.0.1, with its own XML
# configuration, log and folder in a temporary folder and an unprivileged port; ffmpeg feeds each
# mount with a sine in real time, and the stream title of an MP3 mount is set the way a
# broadcaster's encoder sets it (the server's admin metadata request). Everything it starts ends
# when it closes.
import os
import pwd
import shutil
import socket
import subprocess
import tempfile
import urllib.parse
import urllib.request

import harness

PASSWORD = "sl-source"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Icecast:
    """icecast2 on 127.0.0.1 with its own configuration, log and folder; ffmpeg feeds each
    station. Everything it starts ends when it closes."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="sl-icecast-")
        self.port = free_port()
        self.procs = []
        os.makedirs(os.path.join(self.dir, "log"))
        # Icecast refuses to run as root unless it changes to another user; that user must
        # write its log folder.
        owner = ""
        if os.geteuid() == 0:
            owner = "<changeowner><user>nobody</user><group>nogroup</group></changeowner>"
            nobody = pwd.getpwnam("nobody")
            for path in (self.dir, os.path.join(self.dir, "log")):
                os.chown(path, nobody.pw_uid, nobody.pw_gid)
        config = os.path.join(self.dir, "icecast.xml")
        with open(config, "w") as f:
            f.write(f"""<icecast>
  <location>loopback</location><admin>test@localhost</admin>
  <limits><clients>20</clients><sources>5</sources><source-timeout>10</source-timeout>
    <burst-on-connect>1</burst-on-connect><burst-size>65535</burst-size></limits>
  <authentication><source-password>{PASSWORD}</source-password>
    <admin-user>admin</admin-user><admin-password>{PASSWORD}</admin-password></authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>{self.port}</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <fileserve>0</fileserve>
  <paths><basedir>{self.dir}</basedir><logdir>{self.dir}/log</logdir>
    <webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>
  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>2</loglevel></logging>
  <security><chroot>0</chroot>{owner}</security>
</icecast>
""")
        self._spawn(["icecast2", "-c", config], "icecast.out")
        harness.wait_until(self._listening, 10, 0.05, "icecast2 to listen")

    def _spawn(self, cmd, log_name):
        with open(os.path.join(self.dir, log_name), "wb") as log:
            proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                    preexec_fn=harness._die_with_parent)
        self.procs.append(proc)
        return proc

    def _listening(self):
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=0.2):
                return True
        except OSError:
            return False

    def url(self, mount):
        return f"http://127.0.0.1:{self.port}{mount}"

    def feed(self, mount, codec_args, muxer, content_type):
        """Feeds `mount` with a 440 Hz sine in real time until the server closes."""
        self._spawn(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-re",
                     "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-ac", "2",
                     *codec_args, "-content_type", content_type, "-f", muxer,
                     f"icecast://source:{PASSWORD}@127.0.0.1:{self.port}{mount}"],
                    f"feed{len(self.procs)}.log")

    def wait_live(self, mount, timeout=15):
        def live():
            try:
                with urllib.request.urlopen(self.url(mount), timeout=1) as r:
                    return r.status == 200 and len(r.read(1024)) > 0
            except OSError:
                return False
        harness.wait_until(live, timeout, 0.2, f"the mount {mount}")

    def close(self):
        for proc in reversed(self.procs):
            harness.end_process(proc)
        shutil.rmtree(self.dir, ignore_errors=True)

    def set_title(self, mount, title):
        """The stream title listeners of `mount` get in their next metadata block."""
        query = urllib.parse.urlencode({"mount": mount, "mode": "updinfo", "song": title})
        auth = urllib.request.HTTPPasswordMgrWithDefaultRealm()
        auth.add_password(None, f"http://127.0.0.1:{self.port}/", "admin", PASSWORD)
        opener = urllib.request.build_opener(urllib.request.HTTPBasicAuthHandler(auth))
        with opener.open(f"http://127.0.0.1:{self.port}/admin/metadata?{query}", timeout=5) as r:
            r.read()
