"""Shows what tavrin does so far."""

import tavrin_python

print(f"tavrin_python {tavrin_python.__version__} is installed and imports.")
