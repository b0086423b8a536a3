#!/usr/bin/env python3
"""HTTP/1.1 against HTTP/2 over TLS for our transfers: two `lokka --stdio`
processes, one started with LOKKA_BENCH_HTTP2=1 (curl then offers h2 by ALPN),
both through one delaying proxy (bench/delay_proxy.py, TLS passes through it)
in front of one local Apache with mod_dav, mod_ssl and mod_http2
(`Protocols h2 http/1.1`) and a certificate made here, pinned by its
fingerprint.

Sets: SMALL_FILES small files (2,000 unless set; 1 to 16 KiB) and one file of
LARGE_MIB MiB (200 unless set); RTT_MS (20) sets the round trip, REPEATS (3)
the runs, made in turn (1.1, h2, 1.1, ...), of which the median is printed.
H2_WINDOW_KIB raises Apache's HTTP/2 stream window (64 KiB unless set), which
bounds what one upload stream has in flight. Every result is checked with
diff -r; Apache's log tells the protocol, the number of requests and the
connections they came on (and how many of those were new, after the last run's
were kept). The last
lines, starting "figure:", are read by bench/run.sh."""
import collections
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from delay_proxy import DelayProxy  # noqa: E402
from transfers import Lokka, free_port, make_sets  # noqa: E402

SMALL = int(os.environ.get("SMALL_FILES", "2000"))
LARGE_MIB = int(os.environ.get("LARGE_MIB", "200"))
RTT_MS = float(os.environ.get("RTT_MS", "20"))
REPEATS = int(os.environ.get("REPEATS", "3"))
H2_WINDOW_KIB = int(os.environ.get("H2_WINDOW_KIB", "0"))
MODULES = "/usr/lib/apache2/modules"


def make_certificate(folder):
    """A self-signed certificate for 127.0.0.1: (certificate, key, SHA-256 fingerprint in hex)."""
    cert, key = f"{folder}/server.pem", f"{folder}/server.key"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", key, "-out", cert, "-days", "30", "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    out = subprocess.run(["openssl", "x509", "-in", cert, "-noout", "-fingerprint", "-sha256"], check=True,
                         capture_output=True, text=True).stdout
    fingerprint = "".join(c for c in out.split("=", 1)[1] if c in "0123456789abcdefABCDEF").lower()
    return cert, key, fingerprint


def serve_apache(state, data):
    """Apache with WebDAV over TLS on loopback, HTTP/2 offered (user and password
    "bench"), once it accepts connections: (process, port, access log)."""
    port = free_port()
    os.chmod(state, 0o755)
    cert, key, fingerprint = make_certificate(state)
    subprocess.run(["htpasswd", "-cbm", f"{state}/htpasswd", "bench", "bench"], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.makedirs(f"{state}/davlock")
    root = os.geteuid() == 0
    if root:
        for path in (data, f"{state}/davlock"):
            shutil.chown(path, "www-data", "www-data")
    modules = "".join(f"LoadModule {m}_module {MODULES}/mod_{m}.so\n" for m in (
        "mpm_event", "authz_core", "authn_core", "authn_file", "auth_basic", "authz_user", "dav", "dav_fs",
        "ssl", "socache_shmcb", "http2"))
    window = f"H2WindowSize {H2_WINDOW_KIB * 1024}\n" if H2_WINDOW_KIB else ""
    with open(f"{state}/httpd.conf", "w") as conf:
        conf.write(
            f"ServerRoot {state}\nServerName localhost\nListen 127.0.0.1:{port}\nPidFile {state}/apache.pid\n"
            f"DefaultRuntimeDir {state}\nMutex file:{state} default\nErrorLog {state}/error.log\n"
            f"LogLevel warn\n{modules}" + ("User www-data\nGroup www-data\n" if root else "") +
            "StartServers 1\nServerLimit 4\nThreadsPerChild 16\nMaxRequestWorkers 64\nLimitRequestBody 0\n"
            f"CustomLog {state}/access.log \"%H %m %{{remote}}p\"\nProtocols h2 http/1.1\n{window}"
            f"DavLockDB {state}/davlock/DavLock\nDocumentRoot {data}\nSSLEngine on\n"
            f"SSLCertificateFile {cert}\nSSLCertificateKeyFile {key}\n"
            f"SSLSessionCache shmcb:{state}/ssl_scache(512000)\n"
            f"<Directory {data}>\n  Dav On\n  AuthType Basic\n  AuthName dav\n"
            f"  AuthUserFile {state}/htpasswd\n  Require valid-user\n</Directory>\n")
    server = subprocess.Popen(["/usr/sbin/apache2", "-f", f"{state}/httpd.conf", "-DFOREGROUND"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        # TLS: a plain connect is accepted before the server is ready for a handshake.
        if subprocess.run(["curl", "-sk", "-o", "/dev/null", f"https://127.0.0.1:{port}/"]).returncode == 0:
            break
        time.sleep(0.1)
    return server, port, f"{state}/access.log", fingerprint


class AccessLog:
    """The requests Apache logged since the last mark: (count by protocol and
    method, connections they came on)."""

    def __init__(self, path):
        self.path = path
        self.offset = 0

    def mark(self):
        self.offset = os.path.getsize(self.path) if os.path.exists(self.path) else 0

    def since(self):
        # Apache logs a request once its stream or connection is done with it.
        time.sleep(1)
        with open(self.path) as log:
            log.seek(self.offset)
            lines = [line.split() for line in log if line.strip()]
        return collections.Counter((p, m) for p, m, _ in lines), len({port for _, _, port in lines})


def same_tree(a, b):
    return subprocess.run(["diff", "-r", "-q", a, b], stdout=subprocess.DEVNULL).returncode == 0


def main():
    work = tempfile.mkdtemp(prefix="lokka-http2-")
    server = proxy = None
    clients = {}
    try:
        os.chmod(work, 0o755)  # Apache's workers reach the data as www-data
        data, state = f"{work}/server", f"{work}/apache"
        os.makedirs(data)
        os.makedirs(state)
        server, port, log_path, fingerprint = serve_apache(state, data)
        log = AccessLog(log_path)
        proxy = DelayProxy(port, rtt_ms=RTT_MS)
        via = proxy.start()
        small, large = make_sets(work, 13, 16, SMALL, LARGE_MIB)

        for name, h2 in (("HTTP/1.1", False), ("HTTP/2", True)):
            home = f"{work}/{'h2' if h2 else 'h1'}"
            os.makedirs(home)
            if h2:
                os.environ["LOKKA_BENCH_HTTP2"] = "1"
            else:
                os.environ.pop("LOKKA_BENCH_HTTP2", None)
            clients[name] = Lokka(home)
            clients[name].call("servers.save", {"id": "S", "url": f"https://127.0.0.1:{via}/", "user": "bench",
                                                "password": "bench", "pin": fingerprint})
        os.environ.pop("LOKKA_BENCH_HTTP2", None)

        window = f"{H2_WINDOW_KIB} KiB" if H2_WINDOW_KIB else "Apache's default"
        print(f"round trip {RTT_MS:g} ms; Apache over TLS, HTTP/2 stream window {window}; "
              f"median of {REPEATS}, runs in turn")
        print(f"{'set':<20}{'direction':<10}{'client':<10}{'s':>8}{'requests':>10}{'connections':>16}  protocols")
        figures = []
        for set_name, folder in ((f"{SMALL} small files", small), (f"1 file of {LARGE_MIB} MiB", large)):
            leaf = os.path.basename(folder)
            for direction in ("upload", "download"):
                seconds = {name: [] for name in clients}
                last = {}
                for run in range(REPEATS):
                    for name, lokka in clients.items():
                        tag = f"{'h2' if name == 'HTTP/2' else 'h1'}-{run}"
                        down = f"{work}/down-{tag}"
                        if direction == "download":
                            # Each download reads the copy its own client uploaded in that run.
                            if not os.path.exists(f"{data}/{tag}/{leaf}"):
                                lokka.transfer("transfer.upload", [folder], tag)
                            os.makedirs(down)
                        proxy.reset()
                        log.mark()
                        if direction == "upload":
                            took = lokka.transfer("transfer.upload", [folder], tag)
                            if not same_tree(folder, f"{data}/{tag}/{leaf}"):
                                sys.exit(f"{name} upload of {set_name} differs from the source")
                        else:
                            took = lokka.transfer("transfer.download", [f"{tag}/{leaf}"], down)
                            if not same_tree(folder, f"{down}/{leaf}"):
                                sys.exit(f"{name} download of {set_name} differs from the source")
                            shutil.rmtree(down)
                        requests, used = log.since()
                        seconds[name].append(took)
                        last[name] = (requests, f"{used} ({proxy.connections} new)")
                        if direction == "download":
                            shutil.rmtree(f"{data}/{tag}")
                for name in clients:
                    requests, connections = last[name]
                    protocols = " ".join(f"{p} {m}:{n}" for (p, m), n in sorted(requests.items()))
                    print(f"{set_name:<20}{direction:<10}{name:<10}{statistics.median(seconds[name]):>8.2f}"
                          f"{sum(requests.values()):>10}{connections:>16}  {protocols}")
                ours, ref = statistics.median(seconds["HTTP/2"]), statistics.median(seconds["HTTP/1.1"])
                figures.append(f"figure: {direction} {set_name} over TLS, {RTT_MS:g} ms RTT, HTTP/2|"
                               f"{ours * 1000:.0f} ms|HTTP/1.1|{ref * 1000:.0f} ms|{ours / ref:.2f}|-")
        print("\n".join(figures))
    finally:
        for lokka in clients.values():
            lokka.close()
        if proxy:
            proxy.stop()
        if server:
            server.terminate()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
