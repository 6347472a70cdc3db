"""Shows what tavrin does so far: formulas from text and from builders, and variable tables."""

import tavrin_python
from tavrin_python import Formula, Variables, parse_formula

print(f"tavrin_python {tavrin_python.__version__}: {', '.join(tavrin_python.__all__)}")

print("\nFormulas parsed from text:")
for text in ["x > 0.5", "G[0, 5](x > 0.5)", "F[1, 2](x > 1 && y < $limit)", "x >= 1"]:
    print(f"  {text!r:32} -> {parse_formula(text)}")

print("\nThe same kind of formula composed with the builders:")
speed_ok = Formula.lt_var("speed", "limit")
braking = Formula.implies(Formula.gt("obstacle", 0.5), Formula.eventually(0, 2, Formula.lt("speed", 1)))
spec = Formula.and_(Formula.always(0, 10, speed_ok), braking)
print(f"  {spec}")
print(f"  repr: {spec!r}")
print(f"  Formula.until(0, 3, Formula.true_(), Formula.not_(Formula.false_())) -> "
      f"{Formula.until(0, 3, Formula.true_(), Formula.not_(Formula.false_()))}")

print("\nA text that is not a formula:")
try:
    parse_formula("x > 1 y")
except ValueError as error:
    print(f"  ValueError: {error}")

print("\nA variable table:")
limits = Variables()
limits.set("limit", 30)
limits.set("margin", 2.5)
print(f"  {limits}")
print(f"  get('limit') = {limits.get('limit')!r}, contains('other') = {limits.contains('other')}")
print(f"  remove('margin') = {limits.remove('margin')!r}, now {limits}")
