#!/usr/bin/python3
"""Writes a two-node ONNX model: y = (x + 1) * 2 over a float32 vector."""
import sys

import onnx
from onnx import TensorProto, helper

x = helper.make_tensor_value_info("x", TensorProto.FLOAT, [None])
y = helper.make_tensor_value_info("y", TensorProto.FLOAT, [None])
one = helper.make_tensor("one", TensorProto.FLOAT, [], [1.0])
two = helper.make_tensor("two", TensorProto.FLOAT, [], [2.0])
graph = helper.make_graph(
    [helper.make_node("Add", ["x", "one"], ["t"]), helper.make_node("Mul", ["t", "two"], ["y"])],
    "two_node", [x], [y], initializer=[one, two])
model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)])
model.ir_version = 8
onnx.checker.check_model(model)
onnx.save(model, sys.argv[1])
