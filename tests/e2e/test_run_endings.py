"""How a run ends when the output cannot be written, when it is asked to
terminate, and when a mirror sends without end."""

import os
import signal
import time

import harness
from harness import Manifest, error, header, keys, manifest, manifest_url, retrieving

K0, = keys(1)


def write_failed(reason):
    return error(f"failed to write manifest to standard output: {reason}")


class RunEndings(harness.MirrorTestCase):
    def setUp(self):
        super().setUp()
        self.trust([K0], 1)
        self.first_body = manifest([K0])
        self.first = self.mirror("first", self.first_body)
        self.second = self.mirror("second", manifest([K0]))

    def test_failed_write_ends_the_run(self):
        read_end, closed_pipe = os.pipe()
        os.close(read_end)
        self.addCleanup(os.close, closed_pipe)
        with open("/dev/full", "wb") as full:
            for name, stdout, reason in (("/dev/full", full, "No space left on device"),
                                         ("closed pipe", closed_pipe, "Broken pipe")):
                with self.subTest(name):
                    result = self.fetch(self.first, self.second, stdout=stdout)
                    self.assertRun(result, 1, retrieving(manifest_url(self.first))
                                   + write_failed(reason))
                    self.assertEqual(self.requested(), ["/first/vantrel.manifest"])

    def test_termination_request_ends_the_run_by_that_signal(self):
        self.serve("/stall/vantrel.manifest", stall=True)
        stall = self.server.url("/stall")
        for number in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=number.name):
                self.mark()
                began = time.monotonic()
                process = harness.start([stall, self.first], self.config)
                try:
                    self.wait_for_request(process)
                    process.send_signal(number)
                    result = harness.finish(process, began, timeout=5)
                finally:
                    if process.poll() is None:
                        process.kill()
                        process.communicate()
                self.assertRun(result, -number, retrieving(manifest_url(stall))
                               + harness.download_failed(f"Interrupted by signal {int(number)}"))
                self.assertEqual(self.requested(), ["/stall/vantrel.manifest"])

    def wait_for_request(self, process):
        deadline = time.monotonic() + 10
        while not self.requested():
            self.assertIsNone(process.poll(), "the tool ended before its request")
            self.assertLess(time.monotonic(), deadline, "no request arrived")
            time.sleep(0.01)

    def test_stopped_reader_ends_an_endless_download(self):
        signed = Manifest(header(), [K0])
        signature = harness.sign(K0, signed.signed())
        cases = {
            "one endless line": (b"FORMAT=1\n", "x",
                                 error("encountered manifest line exceeding limit of 2048 characters")),
            "endless signed lines": (b"", "signed line\n", error("manifest exceeds (256 * 1024) bytes")),
            "endless signatures": (signed.body(), signature + "\n",
                                   error("manifest carries more than 64 signature lines")),
        }
        for name, (start, endless, message) in cases.items():
            with self.subTest(name):
                url = self.mirror("endless", start, length="none", endless=endless,
                                  endless_seconds=20)
                result = self.fetch(url, self.first, timeout=15)
                self.assertRun(result, 0, retrieving(manifest_url(url)) + message
                               + retrieving(manifest_url(self.first)), self.first_body.signed())
                self.assertLess(result.seconds, 5)


if __name__ == "__main__":
    harness.main()
