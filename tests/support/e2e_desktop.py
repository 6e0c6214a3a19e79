"""A private desktop for the end-to-end tests and benchmarks.

Everything lives in a fresh folder and is stopped again: an Xvfb display whose number
the server picks (so parallel runs never collide), openbox, optionally the AT-SPI bus,
and a PulseAudio server with a null sink that is the default output. `Recording` records
what the null sink plays through its monitor.

    sys.path.insert(0, <repository>/tests/support); from e2e_desktop import Desktop, ...
"""
import array
import os
import shutil
import subprocess
import tempfile
import time


def wait_until(condition, timeout, interval=0.2):
    """The first true result of `condition` within `timeout` seconds, else its last one."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(interval)
    return condition()


class Desktop:
    """The private display, window manager, optional accessibility bus and sound server."""

    def __init__(self, name, sink="orvanta_e2e", screen="1600x900x24", accessibility=False,
                 sound=True):
        self.folder = tempfile.mkdtemp(prefix="orvanta-%s-" % name)
        self.sink = sink
        self.screen = screen
        self.accessibility = accessibility
        self.sound = sound
        self.processes = []
        self.env = dict(os.environ)
        self.env.pop("WAYLAND_DISPLAY", None)
        if sound:
            os.makedirs(self.path("pulse"), mode=0o700)
            self.env.update({"PULSE_SERVER": "unix:" + self.path("pulse", "socket"),
                             "PULSE_RUNTIME_PATH": self.path("pulse")})
        if accessibility:
            self.env.update({"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1",
                             "QT_QPA_PLATFORM": "xcb", "NO_AT_BRIDGE": "0"})

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def spawn(self, arguments, env=None, **options):
        process = subprocess.Popen(arguments, env=env or self.env, **options)
        self.processes.append(process)
        return process

    def start(self):
        """Starts the desktop; on failure stops what was started and raises."""
        try:
            self.start_servers()
        except Exception:
            self.stop()
            raise

    def start_servers(self):
        read_end, write_end = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.screen,
                    "-nolisten", "tcp"], pass_fds=[write_end], stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as display:
            number = display.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.env["DISPLAY"] = ":" + number
        self.spawn(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
        # A window opened while openbox is still starting may never be managed.
        if not wait_until(self.window_manager_ready, 30):
            raise RuntimeError("openbox did not start")
        if self.accessibility:
            self.spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                       stderr=subprocess.DEVNULL)
        if self.sound:
            self.start_sound_server()
        if self.accessibility:
            time.sleep(1)  # openbox and the accessibility bus settle

    def window_manager_ready(self):
        check = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                               capture_output=True, text=True)
        return check.returncode == 0 and "window id" in check.stdout

    def start_sound_server(self):
        self.spawn(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false",
                    "--disable-shm=true", "--use-pid-file=false", "--log-level=error",
                    "-L", "module-native-protocol-unix auth-anonymous=1 socket="
                    + self.path("pulse", "socket"),
                    "-L", "module-null-sink sink_name=%s rate=44100 channels=2" % self.sink])
        if not wait_until(lambda: subprocess.call(["pactl", "info"], env=self.env,
                                                  stdout=subprocess.DEVNULL,
                                                  stderr=subprocess.DEVNULL) == 0, 20):
            raise RuntimeError("PulseAudio did not start")
        subprocess.check_call(["pactl", "set-default-sink", self.sink], env=self.env)

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


class Recording:
    """What the null sink plays, as 32-bit float stereo at 44.1 kHz."""

    RATE = 44100

    def __init__(self, desktop):
        self.file = open(desktop.path("recording-%d.raw" % time.monotonic_ns()), "w+b")
        self.process = desktop.spawn(["parec", "-d", desktop.sink + ".monitor",
                                      "--format=float32le", "--rate=%d" % self.RATE,
                                      "--channels=2", "--raw"], stdout=self.file)

    def samples(self, last_seconds=None):
        """The interleaved samples recorded so far, or of the last `last_seconds` only."""
        size = (os.fstat(self.file.fileno()).st_size // 8) * 8
        start = 0 if last_seconds is None else max(0, size - int(last_seconds * self.RATE) * 8)
        with open(self.file.name, "rb") as recorded:
            recorded.seek(start)
            samples = array.array("f")
            samples.frombytes(recorded.read(size - start))
        return samples

    @staticmethod
    def energy(samples):
        """The energy of the left and of the right channel."""
        return (sum(value * value for value in samples[0::2]),
                sum(value * value for value in samples[1::2]))

    def is_quiet(self, seconds):
        """True once the last `seconds` seconds held nothing audible in either ear."""
        samples = self.samples(seconds)
        return len(samples) >= int(seconds * self.RATE) * 2 and max(self.energy(samples)) < 0.01

    def stop(self):
        """Ends the recording; the energy of the left and of the right channel."""
        self.process.terminate()
        self.process.wait()
        samples = self.samples()
        self.file.close()
        return self.energy(samples)
