"""Stand-in for openff.units (see openff/__init__.py): quantities with a
magnitude and conversion between units of the same dimension."""

import numpy as np


class Unit:
    def __init__(self, name, dimension, scale):
        self.name = name
        self.dimension = dimension
        self.scale = scale  # size of this unit in the dimension's base unit

    def __repr__(self):
        return self.name


class Quantity:
    def __init__(self, value, units):
        self.magnitude = np.asarray(value, dtype=float)
        self.units = units

    @property
    def m(self):
        return self.magnitude

    def m_as(self, other):
        if other.dimension != self.units.dimension:
            raise ValueError(f"Cannot convert from '{self.units}' to '{other}'")
        return self.magnitude * (self.units.scale / other.scale)

    def __repr__(self):
        return f"<Quantity({self.magnitude!r}, '{self.units}')>"


class _Registry:
    Quantity = Quantity
    nanometer = Unit("nanometer", "length", 1.0)
    angstrom = Unit("angstrom", "length", 0.1)
    elementary_charge = Unit("elementary_charge", "charge", 1.0)


unit = _Registry()
