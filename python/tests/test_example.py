"""examples/hankel_takagi.py runs against the built package, writes its plot
and finds the three exponentials its signal is made of."""

import pathlib
import subprocess
import sys

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "hankel_takagi.py"


def test_example_writes_the_plot_and_finds_the_components(tmp_path):
    output = tmp_path / "values.png"
    done = subprocess.run(
        [sys.executable, str(EXAMPLE), str(output)],
        capture_output=True, text=True, cwd=tmp_path, timeout=300,
    )
    assert done.returncode == 0, done.stderr
    assert "components: 3" in done.stdout.splitlines()
    assert output.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
